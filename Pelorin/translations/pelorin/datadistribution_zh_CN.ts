<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>DataDistributionPopup</name>
    <message>
        <source>loaclDataDistribute</source>
        <translation>本地资源</translation>
    </message>
</context>
<context>
    <name>DataDistributionDlg</name>
    <message>
        <source>select files</source>
        <translation>选择文件</translation>
    </message>
    <message>
        <source>you can choose up to 10 files</source>
        <translation>最多可选10个文件</translation>
    </message>
</context>
</TS>
