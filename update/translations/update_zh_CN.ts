<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>Information</source>
        <translation>信息</translation>
    </message>
    <message>
        <source>Dear customers, the upgrade program needs administrator privileges to run</source>
        <translation>尊敬的客户，需要管理员权限才能运行升级程序</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Download, please be patient...</source>
        <translation>下载，请耐心等待...</translation>
    </message>
    <message>
        <source>The download is complete</source>
        <translation>下载完成</translation>
    </message>
    <message>
        <source>error</source>
        <translation>错误</translation>
    </message>
    <message>
        <source>The upgrade failed, please go to the official website to download again</source>
        <translation>升级失败，请去官网进行下载</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
</TS>
