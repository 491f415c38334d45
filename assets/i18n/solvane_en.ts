<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AccountPage</name>
    <message>
        <source>个人中心</source>
        <translation>My Account</translation>
    </message>
    <message>
        <source>公告栏</source>
        <translation>Announcements</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation>Log out</translation>
    </message>
    <message>
        <source>到期时间</source>
        <translation>Valid until</translation>
    </message>
    <message>
        <source>到期请续费</source>
        <translation>Expired, please renew</translation>
    </message>
    <message>
        <source>联系客服</source>
        <translation>Contact support</translation>
    </message>
    <message>
        <source>工作日 09:00 - 22:00 (UTC+8)</source>
        <translation>Weekdays 09:00 - 22:00 (UTC+8)</translation>
    </message>
    <message>
        <source>全球著名网站列表</source>
        <translation>Popular websites worldwide</translation>
    </message>
    <message>
        <source>查看近期可稳定访问的网站</source>
        <translation>See the sites that have been reliably reachable lately</translation>
    </message>
    <message>
        <source>社交账号购买平台</source>
        <translation>Social media account marketplace</translation>
    </message>
    <message>
        <source>海外平台账号、手机号、接码等服务</source>
        <translation>Overseas platform accounts, phone numbers, SMS verification and more</translation>
    </message>
    <message>
        <source>前往购买</source>
        <translation>Buy now</translation>
    </message>
    <message>
        <source>官网</source>
        <translation>Official website</translation>
    </message>
    <message>
        <source>访问官方网站</source>
        <translation>Visit the official website</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>界面文字的语言，立即生效</source>
        <translation>Language of the interface, applied at once</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>As the system</translation>
    </message>
    <message>
        <source>开机启动</source>
        <translation>Launch at startup</translation>
    </message>
    <message>
        <source>登录系统后在托盘中启动</source>
        <translation>Start in the tray when you log in to the system</translation>
    </message>
    <message>
        <source>启动时自动连接</source>
        <translation>Connect on launch</translation>
    </message>
    <message>
        <source>登录校验和配置更新完成后连接</source>
        <translation>Connects once the account check and configuration update are done</translation>
    </message>
    <message>
        <source>连接状态通知</source>
        <translation>Connection notifications</translation>
    </message>
    <message>
        <source>窗口隐藏时提示断线、恢复和重连失败</source>
        <translation>While the window is hidden, tell when the connection drops, recovers or fails to reconnect</translation>
    </message>
    <message>
        <source>导出诊断信息</source>
        <translation>Export diagnostics</translation>
    </message>
    <message>
        <source>日志与运行摘要，不含密钥和个人信息</source>
        <translation>Logs and a run summary, without keys or personal information</translation>
    </message>
</context>
<context>
    <name>BottomNavBar</name>
    <message>
        <source>账户</source>
        <translation>Account</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>Home</translation>
    </message>
    <message>
        <source>推广中心</source>
        <translation>Referrals</translation>
    </message>
</context>
<context>
    <name>CFOptimizationDialog</name>
    <message>
        <source>正在为您寻找最佳网络入口
这可能需要 30-60 秒</source>
        <translation>Finding the best entry point for you
This may take 30-60 seconds</translation>
    </message>
</context>
<context>
    <name>ChooseLocationPage</name>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>Choose Location</source>
        <translation>Choose Location</translation>
    </message>
    <message>
        <source>可用性检测</source>
        <translation>Check availability</translation>
    </message>
    <message>
        <source>Search location</source>
        <translation>Search location</translation>
    </message>
    <message>
        <source>智能选择</source>
        <translation>Smart choice</translation>
    </message>
</context>
<context>
    <name>CustomChatPage</name>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>更多</source>
        <translation>More</translation>
    </message>
    <message>
        <source>Clear Chat</source>
        <translation>Clear Chat</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>Reconnect</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>Online</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>Messages</translation>
    </message>
    <message>
        <source>[附件] %1</source>
        <translation>[Attachment] %1</translation>
    </message>
    <message>
        <source>重新发送</source>
        <translation>Resend</translation>
    </message>
    <message>
        <source>暂无消息</source>
        <translation>No messages yet</translation>
    </message>
    <message>
        <source>%1 正在输入…</source>
        <translation>%1 is typing…</translation>
    </message>
    <message>
        <source>点击输入文字</source>
        <translation>Type a message</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>发送中</source>
        <translation>Sending</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>Sent</translation>
    </message>
    <message>
        <source>已送达</source>
        <translation>Delivered</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Could not send</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>音频</source>
        <translation>Audio</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>Video</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>Location</translation>
    </message>
</context>
<context>
    <name>DocSheet</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
</context>
<context>
    <name>GlobalSitesPage</name>
    <message>
        <source>返回</source>
        <translation>Back</translation>
    </message>
    <message>
        <source>全球著名网站列表</source>
        <translation>Popular websites worldwide</translation>
    </message>
</context>
<context>
    <name>HomePage</name>
    <message>
        <source>选择位置：%1</source>
        <translation>Choose location: %1</translation>
    </message>
    <message>
        <source>下载 %1</source>
        <translation>Download %1</translation>
    </message>
    <message>
        <source>上传 %1</source>
        <translation>Upload %1</translation>
    </message>
</context>
<context>
    <name>LegalLinks</name>
    <message>
        <source>服务条款</source>
        <translation>Terms of Service</translation>
    </message>
    <message>
        <source>隐私协议</source>
        <translation>Privacy Policy</translation>
    </message>
</context>
<context>
    <name>LocationRow</name>
    <message>
        <source>取消收藏 %1</source>
        <translation>Remove %1 from favorites</translation>
    </message>
    <message>
        <source>收藏 %1</source>
        <translation>Add %1 to favorites</translation>
    </message>
</context>
<context>
    <name>LoginPage</name>
    <message>
        <source>用户名 / 邮箱</source>
        <translation>Username / email</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>没有账号？去注册</source>
        <translation>No account? Sign up</translation>
    </message>
    <message>
        <source>联系客服</source>
        <translation>Contact support</translation>
    </message>
    <message>
        <source>访问官网</source>
        <translation>Visit official website</translation>
    </message>
</context>
<context>
    <name>PremiumDialog</name>
    <message>
        <source>关闭</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>One account, multiple devices</source>
        <translation>One account, multiple devices</translation>
    </message>
    <message>
        <source>同一账号支持多设备同时登陆使用</source>
        <translation>Use one account on several devices at the same time</translation>
    </message>
    <message>
        <source>Super fast connections</source>
        <translation>Super fast connections</translation>
    </message>
    <message>
        <source>支持4k视频流畅播放</source>
        <translation>Smooth 4K video playback</translation>
    </message>
    <message>
        <source>暂无可用支付方式</source>
        <translation>No payment methods available</translation>
    </message>
    <message>
        <source>24小时退款保障</source>
        <translation>24-hour money-back guarantee</translation>
    </message>
</context>
<context>
    <name>PromotionPage</name>
    <message>
        <source>推广中心</source>
        <translation>Referrals</translation>
    </message>
    <message>
        <source>我的邀请码</source>
        <translation>My invite code</translation>
    </message>
    <message>
        <source>复制邀请码</source>
        <translation>Copy invite code</translation>
    </message>
    <message>
        <source>佣金说明</source>
        <translation>About commissions</translation>
    </message>
</context>
<context>
    <name>RegisterPage</name>
    <message>
        <source>邮箱 / 用户名</source>
        <translation>Email / username</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>Confirm password</translation>
    </message>
    <message>
        <source>邀请码（可不填写）</source>
        <translation>Invite code (optional)</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>Sign up</translation>
    </message>
    <message>
        <source>已有账号？去登录</source>
        <translation>Have an account? Log in</translation>
    </message>
    <message>
        <source>联系客服</source>
        <translation>Contact support</translation>
    </message>
    <message>
        <source>访问官网</source>
        <translation>Visit official website</translation>
    </message>
</context>
<context>
    <name>RootShell</name>
    <message>
        <source>购买/续费</source>
        <translation>Buy/Renew</translation>
    </message>
</context>
<context>
    <name>SiteCard</name>
    <message>
        <source>稳定</source>
        <translation>Stable</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>打开 %1</source>
        <translation>Open %1</translation>
    </message>
</context>
<context>
    <name>TvConnectButton</name>
    <message>
        <source>断开连接 %1</source>
        <translation>Disconnect %1</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
</context>
</TS>
