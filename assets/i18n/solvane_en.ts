<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en">
<context>
    <name>AccountLinks</name>
    <message>
        <source>官网链接无效</source>
        <translation>The official website link is invalid</translation>
    </message>
    <message>
        <source>无法打开官网链接</source>
        <translation>Could not open the official website link</translation>
    </message>
    <message>
        <source>暂无购买链接</source>
        <translation>No purchase link available</translation>
    </message>
    <message>
        <source>无法打开链接</source>
        <translation>Could not open the link</translation>
    </message>
</context>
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
    <name>AccountPageState</name>
    <message>
        <source>%1（已到期）</source>
        <translation>%1 (expired)</translation>
    </message>
    <message>
        <source>无法设置开机启动</source>
        <translation>Could not turn on launch at login</translation>
    </message>
    <message>
        <source>无法取消开机启动</source>
        <translation>Could not turn off launch at login</translation>
    </message>
    <message>
        <source>诊断信息导出失败</source>
        <translation>Could not export the diagnostics</translation>
    </message>
    <message>
        <source>诊断信息已保存：%1</source>
        <translation>Diagnostics saved: %1</translation>
    </message>
</context>
<context>
    <name>AppCommandLine</name>
    <message>
        <source>Solvane VPN.</source>
        <translation>Solvane VPN.</translation>
    </message>
    <message>
        <source>Profile INI file (default: $SOLVANE_SETTINGS).</source>
        <translation>Profile INI file (default: $SOLVANE_SETTINGS).</translation>
    </message>
    <message>
        <source>Start in the tray (as at login).</source>
        <translation>Start in the tray (as at login).</translation>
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
    <name>CFOptimizationDialogState</name>
    <message>
        <source>✅ 优质入口获取完成</source>
        <translation>✅ Fast entry points found</translation>
    </message>
    <message>
        <source>网络入口获取失败，将使用默认配置</source>
        <translation>Could not get network entry points; the default configuration will be used</translation>
    </message>
    <message>
        <source>❌ 入口获取失败</source>
        <translation>❌ Could not get entry points</translation>
    </message>
    <message>
        <source>入口获取失败</source>
        <translation>Could not get entry points</translation>
    </message>
    <message>
        <source>正在获取优质入口</source>
        <translation>Getting fast entry points</translation>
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
    <name>ChooseLocationPageState</name>
    <message>
        <source>切换节点失败: %1</source>
        <translation>Could not switch location: %1</translation>
    </message>
    <message>
        <source>请先启动 VPN 服务后再进行可用性检测</source>
        <translation>Connect the VPN first, then check availability</translation>
    </message>
    <message>
        <source>可用性检测完成</source>
        <translation>Availability check complete</translation>
    </message>
    <message>
        <source>可用性检测服务未就绪，请先启动 VPN</source>
        <translation>The availability check is not ready; connect the VPN first</translation>
    </message>
    <message>
        <source>可用性检测失败: %1</source>
        <translation>Availability check failed: %1</translation>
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
    <name>CustomChatPageState</name>
    <message>
        <source>Connecting...</source>
        <translation>Connecting...</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>Reconnecting...</translation>
    </message>
    <message>
        <source>Failed to connect</source>
        <translation>Failed to connect</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>Support Agent</source>
        <translation>Support Agent</translation>
    </message>
    <message>
        <source>Failed to initialize chat: %1</source>
        <translation>Failed to initialize chat: %1</translation>
    </message>
    <message>
        <source>Failed to read the chat history: %1</source>
        <translation>Failed to read the chat history: %1</translation>
    </message>
    <message>
        <source>Failed to load older messages: %1</source>
        <translation>Failed to load older messages: %1</translation>
    </message>
    <message>
        <source>Not connected to chat service</source>
        <translation>Not connected to chat service</translation>
    </message>
    <message>
        <source>Message too long: at most 150,000 characters</source>
        <translation>Message too long: at most 150,000 characters</translation>
    </message>
    <message>
        <source>Failed to clear the chat: %1</source>
        <translation>Failed to clear the chat: %1</translation>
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
    <name>GlobalSites</name>
    <message>
        <source>社交</source>
        <translation>Social</translation>
    </message>
    <message>
        <source>流媒体</source>
        <translation>Streaming</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>开发</source>
        <translation>Development</translation>
    </message>
    <message>
        <source>稳定</source>
        <translation>Stable</translation>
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
    <name>HomePageState</name>
    <message>
        <source>启动中...</source>
        <translation>Starting...</translation>
    </message>
    <message>
        <source>停止中...</source>
        <translation>Stopping...</translation>
    </message>
    <message>
        <source>重连中...</source>
        <translation>Reconnecting...</translation>
    </message>
    <message>
        <source>默认选择延迟最低的线路</source>
        <translation>The location with the lowest latency is chosen by default</translation>
    </message>
    <message>
        <source>Last check: --</source>
        <translation>Last check: --</translation>
    </message>
    <message>
        <source>Last check: %1</source>
        <translation>Last check: %1</translation>
    </message>
    <message>
        <source>发现新版本</source>
        <translation>New version available</translation>
    </message>
    <message>
        <source>当前版本：%1
最新版本：%2
是否前往更新？</source>
        <translation>Current version: %1
Latest version: %2
Update now?</translation>
    </message>
    <message>
        <source>稍后</source>
        <translation>Later</translation>
    </message>
    <message>
        <source>前往更新</source>
        <translation>Update now</translation>
    </message>
    <message>
        <source>无法打开更新链接</source>
        <translation>Could not open the update link</translation>
    </message>
</context>
<context>
    <name>LegalDocuments</name>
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
    <name>LocationListModel</name>
    <message>
        <source>延迟 %1</source>
        <translation>Latency %1</translation>
    </message>
    <message>
        <source>不可用</source>
        <translation>Unavailable</translation>
    </message>
    <message>
        <source>未检测</source>
        <translation>Not tested</translation>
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
    <name>PremiumDialogState</name>
    <message>
        <source>支付方式</source>
        <translation>Payment method</translation>
    </message>
    <message>
        <source>创建订单失败</source>
        <translation>Could not create the order</translation>
    </message>
    <message>
        <source>获取链接失败</source>
        <translation>Could not get the payment link</translation>
    </message>
    <message>
        <source>错误: %1</source>
        <translation>Error: %1</translation>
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
    <name>RegisterPageState</name>
    <message>
        <source>请输入邮箱/用户名与密码</source>
        <translation>Please enter your email/username and password</translation>
    </message>
    <message>
        <source>两次输入的密码不一致</source>
        <translation>The passwords do not match</translation>
    </message>
    <message>
        <source>注册成功，请登录</source>
        <translation>Account created, please log in</translation>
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
    <name>SettingsPageState</name>
    <message>
        <source>邀请人数</source>
        <translation>People invited</translation>
    </message>
    <message>
        <source>账户余额</source>
        <translation>Account balance</translation>
    </message>
    <message>
        <source>确认中佣金</source>
        <translation>Pending commission</translation>
    </message>
    <message>
        <source>佣金比例</source>
        <translation>Commission rate</translation>
    </message>
    <message>
        <source>他人注册并填写你的邀请码，进行新购、续费时，佣金比例*订单金额=佣金，三日后会自动充值到你的账户。</source>
        <translation>When someone signs up with your invite code and buys or renews a plan, you earn commission = commission rate × order amount, credited to your account automatically after three days.</translation>
    </message>
    <message>
        <source>余额可提现，当前仅支持 USDT/微信/支付宝 方式发放。</source>
        <translation>Your balance can be withdrawn; payouts are currently made via USDT, WeChat or Alipay only.</translation>
    </message>
    <message>
        <source>续费 / 新购时可使用账户余额进行抵扣。</source>
        <translation>Your account balance can be used when you buy or renew a plan.</translation>
    </message>
    <message>
        <source>如果你推广的用户再次邀请他人，你也可以获得二级佣金。</source>
        <translation>If people you invited invite others in turn, you also earn second-level commission.</translation>
    </message>
    <message>
        <source>社交平台UP主推广获得更多推广佣金。</source>
        <translation>Creators promoting on social platforms earn extra commission.</translation>
    </message>
    <message>
        <source>暂无邀请码</source>
        <translation>No invite code yet</translation>
    </message>
    <message>
        <source>已为您复制邀请码。您可以将官网地址连同邀请码一并分享给他人，并提示对方在完成下载安装后，注册时填写此邀请码。</source>
        <translation>Invite code copied. Share it together with the official website address, and ask the other person to enter this invite code when they sign up after installing the app.</translation>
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
    <name>SplashPageState</name>
    <message>
        <source>检测到其他 VPN</source>
        <translation>Another VPN detected</translation>
    </message>
    <message>
        <source>请先关闭设备上其他 VPN 服务，再打开 SolvaneVPN。</source>
        <translation>Please turn off any other VPN service on this device, then open SolvaneVPN again.</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>我已关闭，重试</source>
        <translation>I&apos;ve closed it, retry</translation>
    </message>
    <message>
        <source>有效</source>
        <translation>valid</translation>
    </message>
    <message>
        <source>无效</source>
        <translation>invalid</translation>
    </message>
    <message>
        <source>
异常: %1</source>
        <translation>
Error: %1</translation>
    </message>
</context>
<context>
    <name>SupportChatEntry</name>
    <message>
        <source>Chat 配置缺失</source>
        <translation>Chat settings are missing</translation>
    </message>
    <message>
        <source>在线客服</source>
        <translation>Live Support</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>显示窗口</source>
        <translation>Show Window</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>SolvaneVPN：已连接</source>
        <translation>SolvaneVPN: Connected</translation>
    </message>
    <message>
        <source>SolvaneVPN：正在连接</source>
        <translation>SolvaneVPN: Connecting</translation>
    </message>
    <message>
        <source>SolvaneVPN：连接中断，正在重连</source>
        <translation>SolvaneVPN: Connection lost, reconnecting</translation>
    </message>
    <message>
        <source>SolvaneVPN：正在断开</source>
        <translation>SolvaneVPN: Disconnecting</translation>
    </message>
    <message>
        <source>SolvaneVPN：连接失败</source>
        <translation>SolvaneVPN: Connection failed</translation>
    </message>
    <message>
        <source>SolvaneVPN：未连接</source>
        <translation>SolvaneVPN: Not connected</translation>
    </message>
    <message>
        <source>窗口已关闭，VPN 仍在运行。可从托盘图标打开或退出。</source>
        <translation>The window is closed but the VPN is still running. Open it again or quit from the tray icon.</translation>
    </message>
</context>
<context>
    <name>TunnelNotices</name>
    <message>
        <source>连接意外中断，正在重连…</source>
        <translation>Connection lost unexpectedly, reconnecting…</translation>
    </message>
    <message>
        <source>连接已恢复</source>
        <translation>Connection restored</translation>
    </message>
    <message>
        <source>重连失败，VPN 已断开</source>
        <translation>Could not reconnect, the VPN is disconnected</translation>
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
<context>
    <name>solvane::app::App</name>
    <message>
        <source>系统钥匙串不可用，本次登录不会被记住</source>
        <translation>The system keychain is unavailable, so this login will not be remembered</translation>
    </message>
</context>
<context>
    <name>solvane::app::CFOptimizationDialogState</name>
    <message>
        <source>正在为您寻找最佳网络入口
这可能需要 30-60 秒</source>
        <translation>Finding the best entry point for you
This may take 30-60 seconds</translation>
    </message>
    <message>
        <source>正在获取优质入口...</source>
        <translation>Getting fast entry points...</translation>
    </message>
</context>
<context>
    <name>solvane::app::LocationListModel</name>
    <message>
        <source>收藏</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>全部位置</source>
        <translation>All locations</translation>
    </message>
</context>
<context>
    <name>solvane::app::SplashPageState</name>
    <message>
        <source>启动中...</source>
        <translation>Starting...</translation>
    </message>
</context>
</TS>
