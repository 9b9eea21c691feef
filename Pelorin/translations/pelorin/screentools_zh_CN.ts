<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>VideoSession</name>
    <message>
        <source>Video Compare</source>
        <translation>演示对比</translation>
    </message>
    <message>
        <source>Displaying</source>
        <translation>实物展示</translation>
    </message>
    <message>
        <source>miracast pc</source>
        <translation>投至大屏</translation>
    </message>
</context>
<context>
    <name>KvDisplayingWidget</name>
    <message>
        <source>Displaying</source>
        <translation>实物展示</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
</context>
<context>
    <name>KvVideoComparator</name>
    <message>
        <source>Video Compare</source>
        <translation>演示对比</translation>
    </message>
    <message>
        <source>Select students to compare</source>
        <translation>选择学生进行对比</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>4 screens at the same time.</source>
        <translation>最多同时对比4屏</translation>
    </message>
    <message>
        <source>Confirm the end of the demo comparison?</source>
        <translation>确认结束演示对比？</translation>
    </message>
</context>
<context>
    <name>BarrageControl</name>
    <message>
        <source>Barrage</source>
        <translation>弹幕</translation>
    </message>
</context>
</TS>
