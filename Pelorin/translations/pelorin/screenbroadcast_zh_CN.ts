<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BroadcastTip</name>
    <message>
        <source>Broadcasting</source>
        <translation>广播中</translation>
    </message>
    <message>
        <source>Confirm to end the screen broadcast?</source>
        <translation>确认结束屏幕广播？</translation>
    </message>
</context>
</TS>
