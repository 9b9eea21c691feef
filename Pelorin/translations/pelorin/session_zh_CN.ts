<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ClassSession</name>
    <message>
        <source>Displaying, disabled Compare</source>
        <translation>实物展示中，无法使用演示对比</translation>
    </message>
    <message>
        <source>Miracast pc, disabled Compare</source>
        <translation>投至大屏中，无法使用演示对比</translation>
    </message>
    <message>
        <source>Miracast student, disabled Compare</source>
        <translation>投至学生中，无法使用演示对比</translation>
    </message>
    <message>
        <source>Broadcast, disabled Compare</source>
        <translation>屏幕广播中，无法使用演示对比</translation>
    </message>
    <message>
        <source>Barrage, disabled Compare</source>
        <translation>弹幕开启中，无法使用演示对比</translation>
    </message>
    <message>
        <source>Displaying, disabled Broadcast</source>
        <translation>实物展示中，无法使用屏幕广播</translation>
    </message>
    <message>
        <source>Miracast pc, disabled Broadcast</source>
        <translation>投至大屏中，无法使用屏幕广播</translation>
    </message>
    <message>
        <source>Miracast student, disabled Broadcast</source>
        <translation>投至学生中，无法使用屏幕广播</translation>
    </message>
    <message>
        <source>Comparing, disabled Broadcast</source>
        <translation>演示对比中，无法使用屏幕广播</translation>
    </message>
    <message>
        <source>Barrage, disabled Broadcast</source>
        <translation>弹幕开启中，无法使用屏幕广播</translation>
    </message>
    <message>
        <source>Displaying, disabled Barrage</source>
        <translation>实物展示中，无法使用弹幕</translation>
    </message>
    <message>
        <source>Miracast pc, disabled Barrage</source>
        <translation>投至大屏中，无法使用弹幕</translation>
    </message>
    <message>
        <source>Miracast student, disabled Barrage</source>
        <translation>投至学生中，无法使用弹幕</translation>
    </message>
    <message>
        <source>Comparing, disabled Barrage</source>
        <translation>演示对比中，无法使用弹幕</translation>
    </message>
    <message>
        <source>Broadcast, disabled Barrage</source>
        <translation>屏幕广播中，无法使用弹幕</translation>
    </message>
</context>
<context>
    <name>UserSession</name>
    <message>
        <source>Lock Screen</source>
        <translation>锁屏</translation>
    </message>
    <message>
        <source>Unlock Screen</source>
        <translation>解锁</translation>
    </message>
    <message>
        <source>Shutdown Pad</source>
        <translation>关闭学生pad</translation>
    </message>
    <message>
        <source>...student</source>
        <translation>等同学</translation>
    </message>
</context>
</TS>
