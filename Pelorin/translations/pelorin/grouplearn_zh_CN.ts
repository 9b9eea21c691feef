<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>GroupLearn</name>
    <message>
        <source>confirm the end of group study?</source>
        <translation>确认结束分组学习？</translation>
    </message>
    <message>
        <source>Nobody has joined this group yet</source>
        <translation>还没有人加入小组</translation>
    </message>
</context>
<context>
    <name>GroupManager</name>
    <message>
        <source>Group type</source>
        <translation>分组方式</translation>
    </message>
</context>
<context>
    <name>GroupRegistration</name>
    <message>
        <source>Failed to register the groups</source>
        <translation>小组注册失败，请重试</translation>
    </message>
</context>
<context>
    <name>GroupSelecting</name>
    <message>
        <source>Students are choosing groups</source>
        <translation>学生选组中</translation>
    </message>
    <message>
        <source>Not grouped:</source>
        <translation>未分组：</translation>
    </message>
    <message>
        <source>people</source>
        <translation>人</translation>
    </message>
    <message>
        <source>Complete grouping</source>
        <translation>完成分组</translation>
    </message>
    <message>
        <source>Distribute themes</source>
        <translation>分发主题</translation>
    </message>
    <message>
        <source>Group again</source>
        <translation>重新分组</translation>
    </message>
    <message>
        <source>group</source>
        <translation>组</translation>
    </message>
    <message>
        <source>have you completed the grouping?</source>
        <translation>是否完成分组？</translation>
    </message>
    <message>
        <source>reclock</source>
        <translation>重新计时</translation>
    </message>
    <message>
        <source>complete group</source>
        <translation>完成分组</translation>
    </message>
</context>
<context>
    <name>GroupTypeSelect</name>
    <message>
        <source>Group type</source>
        <translation>分组方式</translation>
    </message>
    <message>
        <source>Fixed groups</source>
        <translation>固定分组</translation>
    </message>
    <message>
        <source>Face-to-face groups</source>
        <translation>面对面分组</translation>
    </message>
    <message>
        <source>Groups</source>
        <translation>小组</translation>
    </message>
    <message>
        <source>Distribute themes</source>
        <translation>分发主题</translation>
    </message>
    <message>
        <source>Number of groups</source>
        <translation>分组数量</translation>
    </message>
    <message>
        <source>Start grouping</source>
        <translation>开始分组</translation>
    </message>
    <message>
        <source>No fixed groups yet</source>
        <translation>还没有固定分组</translation>
    </message>
    <message>
        <source>Please use</source>
        <translation>请使用</translation>
    </message>
    <message>
        <source>the education platform</source>
        <translation>璇澈教育平台</translation>
    </message>
    <message>
        <source>to make groups</source>
        <translation>进行分组</translation>
    </message>
    <message>
        <source>At least 2 groups</source>
        <translation>最少分为2组</translation>
    </message>
    <message>
        <source>Failed to get the fixed groups</source>
        <translation>获取固定分组失败</translation>
    </message>
</context>
<context>
    <name>NoGroupedStudentList</name>
    <message>
        <source>Not grouped</source>
        <translation>未分组</translation>
    </message>
    <message>
        <source>Group into:</source>
        <translation>分组至:</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>ThemeItem</name>
    <message>
        <source>Enter the theme</source>
        <translation>请输入主题内容</translation>
    </message>
    <message>
        <source>Send to groups</source>
        <translation>发送到组</translation>
    </message>
    <message>
        <source>Select all</source>
        <translation>全选</translation>
    </message>
    <message>
        <source>Add attachments</source>
        <translation>添加附件</translation>
    </message>
    <message>
        <source>Files may not exceed 200M</source>
        <translation>文件不可超出200M</translation>
    </message>
</context>
<context>
    <name>ThemeSending</name>
    <message>
        <source>Sending</source>
        <translation>发送中</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>you can choose up to 10 files</source>
        <translation>最多可选10个文件</translation>
    </message>
    <message>
        <source>select files</source>
        <translation>选择文件</translation>
    </message>
</context>
<context>
    <name>DistributeTheme</name>
    <message>
        <source>Distribute themes</source>
        <translation>分发主题</translation>
    </message>
    <message>
        <source>New theme</source>
        <translation>新增主题</translation>
    </message>
    <message>
        <source>Send themes</source>
        <translation>发送主题</translation>
    </message>
    <message>
        <source>File upload failed</source>
        <translation>文件上传失败</translation>
    </message>
    <message>
        <source>Failed to create the themes</source>
        <translation>主题创建失败</translation>
    </message>
    <message>
        <source>Close group learning?</source>
        <translation>确认关闭分组学习？</translation>
    </message>
</context>
<context>
    <name>ThemeManager</name>
    <message>
        <source>Group learning</source>
        <translation>分组学习</translation>
    </message>
</context>
<context>
    <name>ThemeStatus</name>
    <message>
        <source>Group learning</source>
        <translation>分组学习</translation>
    </message>
    <message>
        <source>Stop the discussion</source>
        <translation>停止讨论</translation>
    </message>
    <message>
        <source>Stop the discussion to see the submissions</source>
        <translation>停止讨论可查看提交结果</translation>
    </message>
</context>
<context>
    <name>ThemeResult</name>
    <message>
        <source>Group learning</source>
        <translation>分组学习</translation>
    </message>
    <message>
        <source>Fold the theme</source>
        <translation>收起主题</translation>
    </message>
    <message>
        <source>Unfold the theme</source>
        <translation>展开主题</translation>
    </message>
    <message>
        <source>Submissions</source>
        <translation>提交内容</translation>
    </message>
    <message>
        <source>Nothing submitted</source>
        <translation>没有提交的内容</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>对比</translation>
    </message>
    <message>
        <source>Failed to get the submissions</source>
        <translation>获取提交结果失败</translation>
    </message>
    <message>
        <source>At most 2 answers are compared</source>
        <translation>最多同时对比2屏</translation>
    </message>
</context>
<context>
    <name>SubmitResultCompare</name>
    <message>
        <source>Compare</source>
        <translation>对比</translation>
    </message>
    <message>
        <source>Group learning - compare</source>
        <translation>分组学习-对比</translation>
    </message>
</context>
</TS>
