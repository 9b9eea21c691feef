<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>KvFeedBackDlg</name>
    <message>
        <source>Feedback</source>
        <translation>意见反馈</translation>
    </message>
    <message>
        <source>Problem</source>
        <translation>问题反馈</translation>
    </message>
    <message>
        <source>Feature request</source>
        <translation>功能需求</translation>
    </message>
    <message>
        <source>Content</source>
        <translation>反馈内容</translation>
    </message>
    <message>
        <source>Describe the problem in detail (at least 5 characters)</source>
        <translation>请详细描述您的问题（内容至少5字）</translation>
    </message>
    <message>
        <source>Contact</source>
        <translation>联系方式</translation>
    </message>
    <message>
        <source>Leave your contact so that we can reach you</source>
        <translation>请留下您的联系方式，方便我们联系您</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Failed to submit feedback</source>
        <translation>反馈提交失败</translation>
    </message>
</context>
</TS>
