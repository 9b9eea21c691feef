<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>QuestionGrabDlg</name>
    <message>
        <source>No students have joined the class yet</source>
        <translation>还没有学生加入课堂</translation>
    </message>
    <message>
        <source>Screenshot failed</source>
        <translation>截图失败</translation>
    </message>
    <message>
        <source>The question was not sent</source>
        <translation>题目发送失败</translation>
    </message>
    <message>
        <source>Screenshot question</source>
        <translation>截图出题</translation>
    </message>
    <message>
        <source>Question type</source>
        <translation>题目类型</translation>
    </message>
    <message>
        <source>Number of questions</source>
        <translation>题目数</translation>
    </message>
    <message>
        <source>Number of options</source>
        <translation>选项数</translation>
    </message>
    <message>
        <source>Answer mode</source>
        <translation>答题方式</translation>
    </message>
    <message>
        <source>Screenshot</source>
        <translation>截图</translation>
    </message>
    <message>
        <source>single_choice</source>
        <translation>单选</translation>
    </message>
    <message>
        <source>multiple_choice</source>
        <translation>多选</translation>
    </message>
    <message>
        <source>judge</source>
        <translation>判断</translation>
    </message>
    <message>
        <source>subjective</source>
        <translation>主观</translation>
    </message>
    <message>
        <source>all_answers</source>
        <translation>全体答题</translation>
    </message>
    <message>
        <source>designated_answer</source>
        <translation>指定答题</translation>
    </message>
    <message>
        <source>raise_answer</source>
        <translation>举手答题</translation>
    </message>
    <message>
        <source>random_answer</source>
        <translation>随机答题</translation>
    </message>
    <message>
        <source>rush_answer</source>
        <translation>抢答</translation>
    </message>
</context>
<context>
    <name>QuestionBeginAnswerWidget</name>
    <message>
        <source>Pelorin Classroom</source>
        <translation>璇澈教室</translation>
    </message>
    <message>
        <source>Single choice - all answer</source>
        <translation>单选-全体作答</translation>
    </message>
    <message>
        <source>Time used</source>
        <translation>用时</translation>
    </message>
    <message>
        <source>Answering</source>
        <translation>答题中</translation>
    </message>
    <message>
        <source>Submitted</source>
        <translation>已提交</translation>
    </message>
    <message>
        <source>Not answered</source>
        <translation>未作答</translation>
    </message>
    <message>
        <source>End answering</source>
        <translation>结束答题</translation>
    </message>
</context>
<context>
    <name>QuestionDesignatedAnswerWidget</name>
    <message>
        <source>All</source>
        <translation>全部</translation>
    </message>
    <message>
        <source>Designated answer</source>
        <translation>指定答题</translation>
    </message>
    <message>
        <source>Please choose the students who answer</source>
        <translation>请指定学生进行答题</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>QuestionRandomAnswerWidget</name>
    <message>
        <source>Random answer</source>
        <translation>随机答题</translation>
    </message>
    <message>
        <source>Single choice - random pick</source>
        <translation>单选-随机选题</translation>
    </message>
    <message>
        <source>Start choosing</source>
        <translation>开始选择</translation>
    </message>
    <message>
        <source>Choose to answer</source>
        <translation>选中答题</translation>
    </message>
    <message>
        <source>Start answering</source>
        <translation>开始答题</translation>
    </message>
</context>
<context>
    <name>QuestionRaiseHandWidget</name>
    <message>
        <source>Raise hand answer</source>
        <translation>举手答题</translation>
    </message>
    <message>
        <source>Single choice - raise hand</source>
        <translation>单选-举手答题</translation>
    </message>
    <message>
        <source>Waiting for students to raise their hands</source>
        <translation>等待学生举手</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>QuestionRushAnswerWidget</name>
    <message>
        <source>Rush answer</source>
        <translation>抢答</translation>
    </message>
    <message>
        <source>Single choice - rush answer</source>
        <translation>单选-抢答</translation>
    </message>
    <message>
        <source>Students are rushing to answer</source>
        <translation>学生抢答中</translation>
    </message>
    <message>
        <source>Time used</source>
        <translation>用时</translation>
    </message>
    <message>
        <source>Answering</source>
        <translation>作答中</translation>
    </message>
    <message>
        <source>End answering</source>
        <translation>结束答题</translation>
    </message>
</context>
<context>
    <name>QuestionAnswerItem</name>
    <message>
        <source>per</source>
        <translation>人</translation>
    </message>
</context>
<context>
    <name>QuestionSubmissionDetailsWidget</name>
    <message>
        <source>Classroom</source>
        <translation>璇澈教室</translation>
    </message>
    <message>
        <source>Accuracy: </source>
        <translation>正确率：</translation>
    </message>
    <message>
        <source>Right answer: </source>
        <translation>正确答案：</translation>
    </message>
    <message>
        <source>Set answer: </source>
        <translation>设置答案：</translation>
    </message>
    <message>
        <source>view topic</source>
        <translation>查看题目</translation>
    </message>
    <message>
        <source>noAnswer</source>
        <translation>未作答</translation>
    </message>
    <message>
        <source>dui</source>
        <translation>对</translation>
    </message>
    <message>
        <source>cuo</source>
        <translation>错</translation>
    </message>
    <message>
        <source>The right answer was not saved</source>
        <translation>正确答案未能保存</translation>
    </message>
</context>
<context>
    <name>ToolBarHelper</name>
    <message>
        <source>The question bank is running: no screenshot question now</source>
        <translation>题库出题中，无法使用截图出题</translation>
    </message>
    <message>
        <source>The account is logged in on another device</source>
        <translation>账号已在其它设备登录</translation>
    </message>
</context>
</TS>
