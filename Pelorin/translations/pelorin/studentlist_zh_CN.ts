<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KvStudentListMain</name>
    <message><source>All</source><translation>全部</translation></message>
    <message><source>persion</source><translation>人</translation></message>
    <message><source>...student</source><translation>等同学</translation></message>
    <message><source>The students screen is locked</source><translation>学生屏幕已锁定</translation></message>
    <message><source>Student screen unlocked</source><translation>学生屏幕已解锁</translation></message>
</context>
<context>
    <name>KvStudentOffLineList</name>
    <message><source>people</source><translation>人</translation></message>
    <message><source>All</source><translation>全部</translation></message>
</context>
<context>
    <name>QObject</name>
    <message><source>Confirm to close all student pads.</source><translation>确认关闭学生pad？</translation></message>
    <message><source>answer correctly</source><translation>回答正确</translation></message>
    <message><source>courage questions</source><translation>勇于提问</translation></message>
    <message><source>help students</source><translation>帮助同学</translation></message>
    <message><source>think positive</source><translation>积极思考</translation></message>
    <message><source>concentrate on a bit</source><translation>专心一点</translation></message>
    <message><source>listen carefully</source><translation>认真听讲</translation></message>
    <message><source>that is great</source><translation>好棒呀</translation></message>
    <message><source>keep trying</source><translation>继续努力</translation></message>
</context>
</TS>
