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
<context>
    <name>LoginWindow</name>
    <message>
        <source>Lanxu PAD Teaching</source>
        <translation>岚序PAD教学</translation>
    </message>
    <message>
        <source>Account</source>
        <translation>账号登录</translation>
    </message>
    <message>
        <source>QR code</source>
        <translation>扫码登录</translation>
    </message>
    <message>
        <source>Third party</source>
        <translation>第三方登录</translation>
    </message>
    <message>
        <source>Please enter the mobile phone number</source>
        <translation>请输入手机号码</translation>
    </message>
    <message>
        <source>Please enter the password</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>The mobile phone number format is incorrect</source>
        <translation>手机号码格式不正确</translation>
    </message>
    <message>
        <source>Remember password</source>
        <translation>记住密码</translation>
    </message>
    <message>
        <source>Forgot password</source>
        <translation>忘记密码</translation>
    </message>
    <message>
        <source> Log in</source>
        <translation> 登录</translation>
    </message>
    <message>
        <source> No account yet, </source>
        <translation> 还没有账号，</translation>
    </message>
    <message>
        <source>Register now</source>
        <translation>立即注册</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Scan the code with the app to log in</source>
        <translation>请使用岚序APP扫码登录</translation>
    </message>
    <message>
        <source>Go to</source>
        <translation>跳转至</translation>
    </message>
    <message>
        <source>Offline mode</source>
        <translation>离线模式</translation>
    </message>
    <message>
        <source>Interactive teaching in the classroom</source>
        <translation>课堂互动教学</translation>
    </message>
    <message>
        <source>Wrong account or password</source>
        <translation>账号或密码错误</translation>
    </message>
    <message>
        <source>Network abnormal, please check network Settings</source>
        <translation>网络异常，请检查网络设置</translation>
    </message>
    <message>
        <source>Network error, please check the network state</source>
        <translation>网络异常,请检查网络状态</translation>
    </message>
    <message>
        <source>JSON format error</source>
        <translation>JSON格式错误</translation>
    </message>
    <message>
        <source>The account does not exist</source>
        <translation>账号不存在</translation>
    </message>
    <message>
        <source>The account does not exist or has been deleted</source>
        <translation>账号不存在或已删除</translation>
    </message>
    <message>
        <source>Please contact the school administrator to join the school</source>
        <translation>请联系学校管理员加入学校</translation>
    </message>
    <message>
        <source>No cloud box found, offline mode cannot be used</source>
        <translation>未检测到云盒，无法使用离线模式</translation>
    </message>
    <message>
        <source>Offline Mode</source>
        <translation>离线模式</translation>
    </message>
</context>
<context>
    <name>KvRegisterWidget</name>
    <message>
        <source>forgot password</source>
        <translation>忘记密码</translation>
    </message>
    <message>
        <source>finished</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>Get Captcha</source>
        <translation>获取验证码</translation>
    </message>
    <message>
        <source>s again get Captcha</source>
        <translation>s</translation>
    </message>
    <message>
        <source>The format of the mobile phone number is not correct.</source>
        <translation>手机号码格式不正确</translation>
    </message>
    <message>
        <source>Mobile phone number not registered</source>
        <translation>账号不存在</translation>
    </message>
    <message>
        <source>Network abnormal, please check network Settings</source>
        <translation>网络异常，请检查网络设置</translation>
    </message>
    <message>
        <source>Captcha code sent successfully</source>
        <translation>验证码发送成功</translation>
    </message>
    <message>
        <source>Captcha error</source>
        <translation>验证码错误</translation>
    </message>
    <message>
        <source>6-16,Support letters, numbers, and underscores.</source>
        <translation>6-16位支持字母、数字、下划线</translation>
    </message>
    <message>
        <source>The two passwords don't match.</source>
        <translation>两次输入密码不一致</translation>
    </message>
    <message>
        <source>Password changed successfully</source>
        <translation>密码修改成功</translation>
    </message>
    <message>
        <source>Please enter the mobile phone number</source>
        <translation>请输入手机号码</translation>
    </message>
    <message>
        <source>Please enter the code</source>
        <translation>请输入验证码</translation>
    </message>
    <message>
        <source>Next</source>
        <translation>下一步</translation>
    </message>
    <message>
        <source>Log in</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Set password</source>
        <translation>设置密码</translation>
    </message>
    <message>
        <source>6-16 letters, digits or underscores</source>
        <translation>6-16支持字母、数字、下划线</translation>
    </message>
    <message>
        <source>Please enter the password again</source>
        <translation>请再次输入密码</translation>
    </message>
</context>
<context>
    <name>LoginAskDlg</name>
    <message>
        <source>Address:</source>
        <translation>网址:</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>UpdateContextDlg</name>
    <message>
        <source>What is new</source>
        <translation>更新内容</translation>
    </message>
    <message>
        <source>Updated to</source>
        <translation>更新至</translation>
    </message>
    <message>
        <source>Updated to %1</source>
        <translation>更新至%1</translation>
    </message>
    <message>
        <source>Got it</source>
        <translation>我知道了</translation>
    </message>
</context>
</TS>
