<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KvPhotoTimeWidget</name>
    <message>
        <source>Uploading</source>
        <translation>上传中</translation>
    </message>
    <message>
        <source>people</source>
        <translation>人</translation>
    </message>
    <message>
        <source>View pictures</source>
        <translation>查看图片</translation>
    </message>
    <message>
        <source>%1</source>
        <translation>%1</translation>
    </message>
    <message>
        <source>Are you sure to turn off photo upload?</source>
        <translation>确认结束拍照上传？</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Photo upload could not be started, please try again</source>
        <translation>拍照上传未能开始，请重试</translation>
    </message>
</context>
<context>
    <name>KvPhotoListWidget</name>
    <message>
        <source>endUpload</source>
        <translation>结束上传</translation>
    </message>
    <message>
        <source>contrast</source>
        <translation>对比</translation>
    </message>
    <message>
        <source>Up to 6 pictures can be selected</source>
        <translation>最多可选6张图片</translation>
    </message>
    <message>
        <source>Are you sure to turn off photo upload?</source>
        <translation>确认结束拍照上传？</translation>
    </message>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>KvPersonalPhotoListWidget</name>
    <message>
        <source>ok</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>KvPicListDelegate</name>
    <message>
        <source>pieces</source>
        <translation>张</translation>
    </message>
</context>
</TS>
