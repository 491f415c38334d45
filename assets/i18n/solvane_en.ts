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
        <translation>Interface language, applied at once</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System</translation>
    </message>
    <message>
        <source>开机启动</source>
        <translation>Launch at login</translation>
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
        <translation>While hidden: drops, recoveries and failed reconnects</translation>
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
    <name>AccountTexts</name>
    <message>
        <source>--</source>
        <translation>--</translation>
    </message>
    <message>
        <source>天卡</source>
        <translation>Daily</translation>
    </message>
    <message>
        <source>天</source>
        <translation>day</translation>
    </message>
    <message>
        <source>周卡</source>
        <translation>Weekly</translation>
    </message>
    <message>
        <source>周</source>
        <translation>week</translation>
    </message>
    <message>
        <source>月卡</source>
        <translation>Monthly</translation>
    </message>
    <message>
        <source>月</source>
        <translation>month</translation>
    </message>
    <message>
        <source>年卡</source>
        <translation>Yearly</translation>
    </message>
    <message>
        <source>年</source>
        <translation>year</translation>
    </message>
    <message>
        <source>暂无定价</source>
        <translation>No price yet</translation>
    </message>
</context>
<context>
    <name>ApiClient</name>
    <message>
        <source>登录失败（%1）</source>
        <translation>Login failed (%1)</translation>
    </message>
    <message>
        <source>注册失败（%1）</source>
        <translation>Sign-up failed (%1)</translation>
    </message>
    <message>
        <source>登录失败</source>
        <translation>Login failed</translation>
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
    <name>CliApp</name>
    <message>
        <source>solvane-cli: unknown command or wrong arguments; see solvane-cli --help</source>
        <translation>solvane-cli: unknown command or wrong arguments; see solvane-cli --help</translation>
    </message>
    <message>
        <source>诊断信息导出失败：%1</source>
        <translation>Could not export the diagnostics: %1</translation>
    </message>
    <message>
        <source>诊断信息已写入：%1</source>
        <translation>Diagnostics written to: %1</translation>
    </message>
    <message>
        <source>
最近一次线路失败：%1</source>
        <translation>
Last route failure: %1</translation>
    </message>
    <message>
        <source>密码: </source>
        <translation>Password: </translation>
    </message>
    <message>
        <source>未登录，请先运行 solvane-cli login 邮箱</source>
        <translation>Not logged in. Run solvane-cli login EMAIL first</translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation>Please enter your password</translation>
    </message>
    <message>
        <source>已登录：%1</source>
        <translation>Logged in: %1</translation>
    </message>
    <message>
        <source>注册成功，已登录：%1</source>
        <translation>Account created, logged in: %1</translation>
    </message>
    <message>
        <source>注册成功，请登录。%1</source>
        <translation>Account created, please log in. %1</translation>
    </message>
    <message>
        <source>已退出登录</source>
        <translation>Logged out</translation>
    </message>
    <message>
        <source>账号：%1</source>
        <translation>Account: %1</translation>
    </message>
    <message>
        <source>到期：%1%2</source>
        <translation>Expires: %1%2</translation>
    </message>
    <message>
        <source>（已到期）</source>
        <translation> (expired)</translation>
    </message>
    <message>
        <source>登录：%1</source>
        <translation>Login: %1</translation>
    </message>
    <message>
        <source>有效</source>
        <translation>valid</translation>
    </message>
    <message>
        <source>未登录</source>
        <translation>not logged in</translation>
    </message>
    <message>
        <source>引擎：%1</source>
        <translation>Engine: %1</translation>
    </message>
    <message>
        <source>连接：%1</source>
        <translation>Connection: %1</translation>
    </message>
    <message>
        <source>暂无节点</source>
        <translation>No locations yet</translation>
    </message>
</context>
<context>
    <name>CliChat</name>
    <message>
        <source>客服</source>
        <translation>Support</translation>
    </message>
    <message>
        <source>我</source>
        <translation>Me</translation>
    </message>
    <message>
        <source>[%1] %2：%3</source>
        <translation>[%1] %2: %3</translation>
    </message>
    <message>
        <source>Chat 配置缺失</source>
        <translation>Chat settings are missing</translation>
    </message>
    <message>
        <source>错误：%1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>重新连接中…</source>
        <translation>Reconnecting…</translation>
    </message>
    <message>
        <source>连接中…</source>
        <translation>Connecting…</translation>
    </message>
    <message>
        <source> · 客服在线</source>
        <translation> · Support online</translation>
    </message>
    <message>
        <source> · 客服离线</source>
        <translation> · Support offline</translation>
    </message>
    <message>
        <source> · 客服正在输入…</source>
        <translation> · Support is typing…</translation>
    </message>
    <message>
        <source>错误：消息过长，最多 150,000 个字符（未发送）</source>
        <translation>Error: message too long, at most 150,000 characters (not sent)</translation>
    </message>
    <message>
        <source>已送达</source>
        <translation>Delivered</translation>
    </message>
    <message>
        <source>错误：%1 %2</source>
        <translation>Error: %1 %2</translation>
    </message>
    <message>
        <source>错误：消息未能在 %1 秒内送达</source>
        <translation>Error: the message was not delivered within %1 seconds</translation>
    </message>
</context>
<context>
    <name>CliMain</name>
    <message>
        <source>Solvane VPN account commands.

Commands:
  login EMAIL       log in (password from a prompt, or --password-stdin)
  register EMAIL    create an account (optional --invite CODE)
  logout            forget the login on this computer
  status            account, plan expiry, login validity, engine status
  nodes             the location list
  notice            the current announcement
  plans             the plan periods and prices
  optimize          find the best CDN edge address for each port of the subscription
  connect           connect (optional --node NAME, else the smart choice) and stay in
                    the foreground until Ctrl-C or SIGTERM, then disconnect
  latency           connect briefly and list every node&apos;s delay, fastest first
  chat              talk to support (the account, or --guest); each line typed is sent,
                    --send TEXT sends one message and exits once it is delivered
                    (exit code 3 when that takes longer than --timeout SECONDS, 30 by default)
  diagnostics       write the logs and a summary without secrets to a zip archive for
                    support (--out FILE, else solvane-diagnostics-DATE-TIME.zip here)

Exit codes: 0 success, 1 other failure, 2 refused by the service or not logged in,
3 service unreachable, 4 the engine failed to start or could not be restored, 64 usage,
130 interrupted before the tunnel was up.</source>
        <translation>Solvane VPN account commands.

Commands:
  login EMAIL       log in (password from a prompt, or --password-stdin)
  register EMAIL    create an account (optional --invite CODE)
  logout            forget the login on this computer
  status            account, plan expiry, login validity, engine status
  nodes             the location list
  notice            the current announcement
  plans             the plan periods and prices
  optimize          find the best CDN edge address for each port of the subscription
  connect           connect (optional --node NAME, else the smart choice) and stay in
                    the foreground until Ctrl-C or SIGTERM, then disconnect
  latency           connect briefly and list every node&apos;s delay, fastest first
  chat              talk to support (the account, or --guest); each line typed is sent,
                    --send TEXT sends one message and exits once it is delivered
                    (exit code 3 when that takes longer than --timeout SECONDS, 30 by default)
  diagnostics       write the logs and a summary without secrets to a zip archive for
                    support (--out FILE, else solvane-diagnostics-DATE-TIME.zip here)

Exit codes: 0 success, 1 other failure, 2 refused by the service or not logged in,
3 service unreachable, 4 the engine failed to start or could not be restored, 64 usage,
130 interrupted before the tunnel was up.</translation>
    </message>
    <message>
        <source>Profile INI file (default: $SOLVANE_SETTINGS).</source>
        <translation>Profile INI file (default: $SOLVANE_SETTINGS).</translation>
    </message>
    <message>
        <source>Machine-readable output.</source>
        <translation>Machine-readable output.</translation>
    </message>
    <message>
        <source>Read the password from the first line of standard input.</source>
        <translation>Read the password from the first line of standard input.</translation>
    </message>
    <message>
        <source>Invite code for register.</source>
        <translation>Invite code for register.</translation>
    </message>
    <message>
        <source>Node name or tag for connect.</source>
        <translation>Node name or tag for connect.</translation>
    </message>
    <message>
        <source>Show diagnostic lines.</source>
        <translation>Show diagnostic lines.</translation>
    </message>
    <message>
        <source>Chat as a guest.</source>
        <translation>Chat as a guest.</translation>
    </message>
    <message>
        <source>Send one chat message and exit once delivered.</source>
        <translation>Send one chat message and exit once delivered.</translation>
    </message>
    <message>
        <source>How long chat --send waits for delivery (default 30).</source>
        <translation>How long chat --send waits for delivery (default 30).</translation>
    </message>
    <message>
        <source>Archive file for diagnostics.</source>
        <translation>Archive file for diagnostics.</translation>
    </message>
    <message>
        <source>Interface language, zh or en (default: the one chosen in the window, else the system&apos;s).</source>
        <translation>Interface language, zh or en (default: the one chosen in the window, else the system&apos;s).</translation>
    </message>
    <message>
        <source>The command to run.</source>
        <translation>The command to run.</translation>
    </message>
    <message>
        <source>solvane-cli: --lang takes zh or en, not &quot;%1&quot;</source>
        <translation>solvane-cli: --lang takes zh or en, not &quot;%1&quot;</translation>
    </message>
    <message>
        <source>提示：系统钥匙串不可用，本次登录不会被记住</source>
        <translation>Note: the system keychain is unavailable, this login will not be remembered</translation>
    </message>
    <message>
        <source>solvane-cli: --timeout takes a number of seconds from 1 to 86400</source>
        <translation>solvane-cli: --timeout takes a number of seconds from 1 to 86400</translation>
    </message>
</context>
<context>
    <name>CliTunnel</name>
    <message>
        <source>入口获取失败：没有端口找到可用入口，CDN 节点将无法连接</source>
        <translation>Could not get entry points: no port found a usable entry point, CDN locations will not connect</translation>
    </message>
    <message>
        <source>入口优选失败，详见日志</source>
        <translation>Could not find fast entry points, see the log</translation>
    </message>
    <message>
        <source>端口 %1（%2 个节点）→ %3</source>
        <translation>Port %1 (%2 locations) → %3</translation>
    </message>
    <message>
        <source>未找到可用入口</source>
        <translation>no usable entry point found</translation>
    </message>
    <message>
        <source>订阅中没有需要优选入口的节点</source>
        <translation>No location in the subscription needs an entry point</translation>
    </message>
    <message>
        <source>已有隧道在运行（控制接口 %1 正在响应），请先在另一处断开</source>
        <translation>A tunnel is already running (control interface %1 is answering), disconnect it there first</translation>
    </message>
    <message>
        <source>连接中断，正在重连...</source>
        <translation>Connection lost, reconnecting...</translation>
    </message>
    <message>
        <source>连接已恢复</source>
        <translation>Connection restored</translation>
    </message>
    <message>
        <source>连接失败</source>
        <translation>Connection failed</translation>
    </message>
    <message>
        <source>未找到节点：%1（运行 solvane-cli nodes 查看全部）</source>
        <translation>Location not found: %1 (run solvane-cli nodes to see them all)</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>Cancelled</translation>
    </message>
    <message>
        <source>切换节点失败：%1</source>
        <translation>Could not switch location: %1</translation>
    </message>
    <message>
        <source>已连接：%1
本地代理：%2（SOCKS5 / HTTP）
按 Ctrl-C 断开</source>
        <translation>Connected: %1
Local proxy: %2 (SOCKS5 / HTTP)
Press Ctrl-C to disconnect</translation>
    </message>
    <message>
        <source>收到终止信号，正在断开...</source>
        <translation>Termination signal received, disconnecting...</translation>
    </message>
    <message>
        <source>正在断开...</source>
        <translation>Disconnecting...</translation>
    </message>
    <message>
        <source>已断开，引擎已停止</source>
        <translation>Disconnected, engine stopped</translation>
    </message>
    <message>
        <source>暂无可测试的节点</source>
        <translation>No locations to test</translation>
    </message>
    <message>
        <source>%1 测速 %2/%3</source>
        <translation>%1 Testing latency %2/%3</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>failed</translation>
    </message>
</context>
<context>
    <name>CloudflareIPOptimizer</name>
    <message>
        <source>TCP连接测试</source>
        <translation>TCP connection test</translation>
    </message>
    <message>
        <source>TLS握手测试</source>
        <translation>TLS handshake test</translation>
    </message>
    <message>
        <source>HTTP连接验证</source>
        <translation>HTTP connection check</translation>
    </message>
    <message>
        <source>下载速度测试</source>
        <translation>Download speed test</translation>
    </message>
</context>
<context>
    <name>ConnectionState</name>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>Connecting</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Reconnecting</source>
        <translation>Reconnecting</translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation>Disconnecting</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>Failed</translation>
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
    <name>DiagnosticsArchive</name>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>Cannot write %1: %2</translation>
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
    <name>EngineHealth</name>
    <message>
        <source>the engine is not running</source>
        <translation>the engine is not running</translation>
    </message>
    <message>
        <source>the engine&apos;s control API does not answer</source>
        <translation>the engine&apos;s control API does not answer</translation>
    </message>
    <message>
        <source>the local proxy refuses connections</source>
        <translation>the local proxy refuses connections</translation>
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
    <name>LocationRow</name>
    <message>
        <source>取消收藏 %1</source>
        <translation>Remove %1 from favourites</translation>
    </message>
    <message>
        <source>收藏 %1</source>
        <translation>Add %1 to favourites</translation>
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
    <name>NetworkErrorFormatter</name>
    <message>
        <source>服务暂时不可用</source>
        <translation>Service temporarily unavailable</translation>
    </message>
    <message>
        <source>TLS 握手失败</source>
        <translation>TLS handshake failed</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>Timed out</translation>
    </message>
    <message>
        <source>DNS 解析失败</source>
        <translation>DNS lookup failed</translation>
    </message>
    <message>
        <source>网络不可达</source>
        <translation>Network unreachable</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>Connection refused</translation>
    </message>
    <message>
        <source>连接被重置</source>
        <translation>Connection reset</translation>
    </message>
    <message>
        <source>Socket 异常</source>
        <translation>Socket error</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>Connection timed out</translation>
    </message>
    <message>
        <source>发送超时</source>
        <translation>Send timed out</translation>
    </message>
    <message>
        <source>接收超时</source>
        <translation>Receive timed out</translation>
    </message>
    <message>
        <source>证书校验失败</source>
        <translation>Certificate verification failed</translation>
    </message>
    <message>
        <source>服务器返回错误(%1)</source>
        <translation>Server returned an error (%1)</translation>
    </message>
    <message>
        <source>服务器返回错误</source>
        <translation>Server returned an error</translation>
    </message>
    <message>
        <source>请求已取消</source>
        <translation>Request cancelled</translation>
    </message>
    <message>
        <source>连接异常</source>
        <translation>Connection error</translation>
    </message>
    <message>
        <source>网络异常：%1</source>
        <translation>Network error: %1</translation>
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
    <name>RouteFailureText</name>
    <message>
        <source>对方出示的密钥与固定的公钥不符（连接可能被拦截）</source>
        <translation>The peer&apos;s key does not match the pinned public key (the connection may be intercepted)</translation>
    </message>
    <message>
        <source>对方不支持 HTTP/2（可能是拦截设备或代理）</source>
        <translation>The peer does not support HTTP/2 (possibly an intercepting device or proxy)</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>Connection refused</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>Connection timed out</translation>
    </message>
    <message>
        <source>网络不可达</source>
        <translation>Network unreachable</translation>
    </message>
    <message>
        <source>服务返回 HTTP %1</source>
        <translation>Service returned HTTP %1</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>%1: 域名解析无结果（公共 DNS 与 DNS-over-HTTPS 均未找到地址）</source>
        <translation>%1: the domain did not resolve (neither public DNS nor DNS-over-HTTPS found an address)</translation>
    </message>
    <message>
        <source>%1: 服务返回 HTTP %2</source>
        <translation>%1: service returned HTTP %2</translation>
    </message>
</context>
<context>
    <name>ServiceUnavailableException</name>
    <message>
        <source>服务暂时不可用，请稍后重试</source>
        <translation>Service temporarily unavailable, please try again later</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Setting %1 must be a positive integer</source>
        <translation>Setting %1 must be a positive integer</translation>
    </message>
    <message>
        <source>Settings file not readable: %1</source>
        <translation>Settings file not readable: %1</translation>
    </message>
    <message>
        <source>Settings file malformed: %1</source>
        <translation>Settings file malformed: %1</translation>
    </message>
</context>
<context>
    <name>SingBoxBindings</name>
    <message>
        <source>Could not load %1. Make sure the DLL is in the application directory or system PATH.</source>
        <translation>Could not load %1. Make sure the DLL is in the application directory or system PATH.</translation>
    </message>
</context>
<context>
    <name>SingBoxPlatform</name>
    <message>
        <source>Failed to initialize sing-box Windows bindings: %1</source>
        <translation>Failed to initialize sing-box Windows bindings: %1</translation>
    </message>
    <message>
        <source>Could not create directory: %1</source>
        <translation>Could not create directory: %1</translation>
    </message>
    <message>
        <source>The service was stopped while starting</source>
        <translation>The service was stopped while starting</translation>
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
    <name>VpnServer</name>
    <message>
        <source>United States</source>
        <translation>United States</translation>
    </message>
    <message>
        <source>France</source>
        <translation>France</translation>
    </message>
    <message>
        <source>Germany</source>
        <translation>Germany</translation>
    </message>
    <message>
        <source>Australia</source>
        <translation>Australia</translation>
    </message>
    <message>
        <source>India</source>
        <translation>India</translation>
    </message>
    <message>
        <source>Canada</source>
        <translation>Canada</translation>
    </message>
    <message>
        <source>Russia</source>
        <translation>Russia</translation>
    </message>
    <message>
        <source>United Kingdom</source>
        <translation>United Kingdom</translation>
    </message>
    <message>
        <source>Japan</source>
        <translation>Japan</translation>
    </message>
    <message>
        <source>Netherlands</source>
        <translation>Netherlands</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>Unknown</translation>
    </message>
    <message>
        <source>智能选择</source>
        <translation>Smart choice</translation>
    </message>
    <message>
        <source>自动为你选择最快线路</source>
        <translation>Picks the fastest location for you</translation>
    </message>
</context>
<context>
    <name>solvane::AppDataController</name>
    <message>
        <source>检测 CF CDN 节点...</source>
        <translation>Checking CF CDN locations...</translation>
    </message>
    <message>
        <source>未发现 CF CDN 节点，跳过优选</source>
        <translation>No CF CDN locations found, skipping the entry point search</translation>
    </message>
    <message>
        <source>未找到有效的 CF CDN 节点（缺少 SNI）</source>
        <translation>No valid CF CDN locations found (SNI missing)</translation>
    </message>
    <message>
        <source>发现 %1 个不同端口（共 %2 个节点）</source>
        <translation>Found %1 different ports (%2 locations in all)</translation>
    </message>
    <message>
        <source>第 %1 轮优选：处理 %2 个端口</source>
        <translation>Round %1: searching %2 ports</translation>
    </message>
    <message>
        <source>[轮%1] [%2/%3] 优选端口 %4...</source>
        <translation>[Round %1] [%2/%3] Searching port %4...</translation>
    </message>
    <message>
        <source>✅ 使用缓存 端口%1 -&gt; %2</source>
        <translation>✅ Using cached entry point for port %1 -&gt; %2</translation>
    </message>
    <message>
        <source>[轮%1] [%2/%3] %4: %5/%6</source>
        <translation>[Round %1] [%2/%3] %4: %5/%6</translation>
    </message>
    <message>
        <source>[轮%1] 默认列表失败，尝试随机 IP...</source>
        <translation>[Round %1] Default list failed, trying random IPs...</translation>
    </message>
    <message>
        <source>[轮%1] 重试端口 %2（随机 IP）...</source>
        <translation>[Round %1] Retrying port %2 (random IPs)...</translation>
    </message>
    <message>
        <source>❌ [轮%1] 端口%2 优选失败: %3</source>
        <translation>❌ [Round %1] Search for port %2 failed: %3</translation>
    </message>
    <message>
        <source>❌ [轮%1] 端口%2 未找到有效 IP</source>
        <translation>❌ [Round %1] No valid IP found for port %2</translation>
    </message>
    <message>
        <source>✅ [轮%1] 端口%2 -&gt; %3</source>
        <translation>✅ [Round %1] Port %2 -&gt; %3</translation>
    </message>
    <message>
        <source>第 %1 轮完成：%2/%3 个节点成功</source>
        <translation>Round %1 done: %2/%3 locations succeeded</translation>
    </message>
    <message>
        <source>✅ 成功率达标：%1/%2 个节点可用</source>
        <translation>✅ Success rate reached: %1/%2 locations usable</translation>
    </message>
    <message>
        <source>⚠️ 成功率不足，准备重试 %1 组...</source>
        <translation>⚠️ Success rate too low, retrying %1 groups...</translation>
    </message>
    <message>
        <source>⚠️ 达到最大重试次数，成功率未达标：%1/%2</source>
        <translation>⚠️ Maximum retries reached, success rate not reached: %1/%2</translation>
    </message>
    <message>
        <source>❌ 未找到可用入口：0/%1 个节点已更新</source>
        <translation>❌ No usable entry point found: 0/%1 locations updated</translation>
    </message>
    <message>
        <source>✅ 优选完成：%1/%2 个节点已更新</source>
        <translation>✅ Search complete: %1/%2 locations updated</translation>
    </message>
    <message>
        <source>❌ CF IP 优选异常: %1</source>
        <translation>❌ CF IP search error: %1</translation>
    </message>
</context>
<context>
    <name>solvane::ConnectionController</name>
    <message>
        <source>配置不可用，请先加载</source>
        <translation>Configuration unavailable, load it first</translation>
    </message>
    <message>
        <source>启动失败：%1</source>
        <translation>Could not start: %1</translation>
    </message>
    <message>
        <source>停止失败：%1</source>
        <translation>Could not stop: %1</translation>
    </message>
    <message>
        <source>已切换至 %1 (延迟: %2 ms)</source>
        <translation>Switched to %1 (latency: %2 ms)</translation>
    </message>
    <message>
        <source>%1 延迟: %2 ms</source>
        <translation>%1 latency: %2 ms</translation>
    </message>
    <message>
        <source>连接已断开，自动重连失败：%1</source>
        <translation>Disconnected, automatic reconnect failed: %1</translation>
    </message>
</context>
<context>
    <name>solvane::app::AccountPageState</name>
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
    <message>
        <source>完成</source>
        <comment>the word of the optimisation&apos;s last line</comment>
        <translation>complete</translation>
    </message>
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
    <name>solvane::app::ChooseLocationPageState</name>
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
    <name>solvane::app::CustomChatPageState</name>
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
    <name>solvane::app::HomePageState</name>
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
        <translation>Lowest latency, picked for you</translation>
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
    <name>solvane::app::LocationListModel</name>
    <message>
        <source>收藏</source>
        <translation>Favourites</translation>
    </message>
    <message>
        <source>全部位置</source>
        <translation>All locations</translation>
    </message>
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
    <name>solvane::app::PremiumDialogState</name>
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
    <name>solvane::app::RegisterPageState</name>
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
    <name>solvane::app::SettingsPageState</name>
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
    <name>solvane::app::SplashPageState</name>
    <message>
        <source>启动中...</source>
        <translation>Starting...</translation>
    </message>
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
    <name>solvane::app::TrayIcon</name>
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
    <name>solvane::app::TunnelNotices</name>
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
</TS>
