<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KvRoomListMain</name>
    <message>
        <source>get class list error.</source>
        <translation>异常断开，请重新上课</translation>
    </message>
    <message>
        <source>begin class error.</source>
        <translation>开始上课失败</translation>
    </message>
    <message>
        <source>The account is logged in on another device</source>
        <translation>账号已在其它设备登录</translation>
    </message>
    <message>
        <source>Sorvano OrbisClient</source>
        <translation>岚序互动课堂</translation>
    </message>
    <message>
        <source>Open OrbisClient</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>Quit OrbisClient</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>feedback</source>
        <translation>意见反馈</translation>
    </message>
    <message>
        <source>upgrade</source>
        <translation>版本升级</translation>
    </message>
    <message>
        <source>logout</source>
        <translation>退出账号</translation>
    </message>
    <message>
        <source>The classroom service did not answer, please try again.</source>
        <translation>课堂服务异常，请稍后重试</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Please make sure your chosen class is in the same room.</source>
        <translation>请确保您所选的班级在同一个教室里，
										  否则将无法同时上课！</translation>
    </message>
    <message>
        <source>Confirm to log out of the current account.</source>
        <translation>确认退出当前账号？</translation>
    </message>
</context>
<context>
    <name>KvRoomListDelegate</name>
    <message>
        <source>num:</source>
        <translation>班级号：</translation>
    </message>
    <message>
        <source>student num:</source>
        <translation>学生人数：</translation>
    </message>
    <message>
        <source>person</source>
        <translation>人</translation>
    </message>
</context>
</TS>
