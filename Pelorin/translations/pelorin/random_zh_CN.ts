<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KvRandomWidget</name>
    <message>
        <source>Start</source>
        <translation>开始选择</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Again</source>
        <translation>再次选择</translation>
    </message>
    <message>
        <source>...student</source>
        <translation>等同学</translation>
    </message>
</context>
</TS>
