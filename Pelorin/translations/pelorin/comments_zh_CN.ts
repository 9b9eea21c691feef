<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KvCommentsWidget</name>
    <message>
        <source>Orbis classroom</source>
        <translation>岚序互动课堂</translation>
    </message>
    <message>
        <source>comments</source>
        <translation>批注</translation>
    </message>
    <message>
        <source>picture save success</source>
        <translation>图片已保存</translation>
    </message>
    <message>
        <source>picture save failed</source>
        <translation>图片保存失败</translation>
    </message>
</context>
</TS>
