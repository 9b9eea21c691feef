<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QuestionWeb</name>
    <message>
        <source>Online question bank</source>
        <translation>在线题库</translation>
    </message>
</context>
<context>
    <name>QuestionDBDlg</name>
    <message>
        <source>Answer mode</source>
        <translation>答题方式</translation>
    </message>
    <message>
        <source>All answer</source>
        <translation>全体答题</translation>
    </message>
    <message>
        <source>Designated answer</source>
        <translation>指定答题</translation>
    </message>
    <message>
        <source>Random answer</source>
        <translation>随机答题</translation>
    </message>
    <message>
        <source>Rush answer</source>
        <translation>抢答</translation>
    </message>
    <message>
        <source>Raise hand answer</source>
        <translation>举手答题</translation>
    </message>
    <message>
        <source>My question bank</source>
        <translation>我的题库</translation>
    </message>
    <message>
        <source>Online selection</source>
        <translation>在线选题</translation>
    </message>
    <message>
        <source>No student has joined the lesson yet</source>
        <translation>还没有学生加入课堂</translation>
    </message>
    <message>
        <source>Failed to send the questions</source>
        <translation>题目发送失败</translation>
    </message>
</context>
<context>
    <name>ToolBarHelper</name>
    <message>
        <source>The screenshot question is running: no question bank now</source>
        <translation>截图出题中，无法使用题库出题</translation>
    </message>
    <message>
        <source>The question bank is running: no screenshot question now</source>
        <translation>题库出题中，无法使用截图出题</translation>
    </message>
</context>
</TS>
