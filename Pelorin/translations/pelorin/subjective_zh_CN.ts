<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QuestionSubjectivaItem</name>
    <message>
        <source>Excellent</source>
        <translation>优秀</translation>
    </message>
    <message>
        <source>Good</source>
        <translation>良好</translation>
    </message>
    <message>
        <source>To improve</source>
        <translation>待提高</translation>
    </message>
    <message>
        <source>Evaluation not saved</source>
        <translation>评价失败，请重试</translation>
    </message>
</context>
<context>
    <name>QuestionSubjectiveDetailsWidget</name>
    <message>
        <source>Subjective - rush answer</source>
        <translation>主观题-抢答</translation>
    </message>
    <message>
        <source>View topic</source>
        <translation>查看题目</translation>
    </message>
</context>
<context>
    <name>QuestionContrastWidget</name>
    <message>
        <source>Screenshot question - compare</source>
        <translation>截图出题-对比</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>对比</translation>
    </message>
    <message>
        <source>View topic</source>
        <translation>查看题目</translation>
    </message>
</context>
<context>
    <name>QuestionSubjectiveAllAnswerWidget</name>
    <message>
        <source>Subjective - all answer</source>
        <translation>主观题-全体答题</translation>
    </message>
    <message>
        <source>Answers</source>
        <translation>答题情况</translation>
    </message>
    <message>
        <source>Click an avatar to see the answer</source>
        <translation>点击头像查看答案</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>对比</translation>
    </message>
    <message>
        <source>Pick 2 students to compare</source>
        <translation>支持选中2人进行对比</translation>
    </message>
    <message>
        <source>View topic</source>
        <translation>查看题目</translation>
    </message>
    <message>
        <source>noAnswer</source>
        <translation>未作答</translation>
    </message>
    <message>
        <source>Contrast up to 2 screens at the same time</source>
        <translation>最多同时对比2屏</translation>
    </message>
    <message>
        <source>view topic</source>
        <translation>查看题目</translation>
    </message>
</context>
</TS>
