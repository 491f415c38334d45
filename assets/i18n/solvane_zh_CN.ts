<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AccountLinks</name>
    <message>
        <source>官网链接无效</source>
        <translation>官网链接无效</translation>
    </message>
    <message>
        <source>无法打开官网链接</source>
        <translation>无法打开官网链接</translation>
    </message>
    <message>
        <source>暂无购买链接</source>
        <translation>暂无购买链接</translation>
    </message>
    <message>
        <source>无法打开链接</source>
        <translation>无法打开链接</translation>
    </message>
</context>
<context>
    <name>AccountPage</name>
    <message>
        <source>个人中心</source>
        <translation>个人中心</translation>
    </message>
    <message>
        <source>公告栏</source>
        <translation>公告栏</translation>
    </message>
    <message>
        <source>账号</source>
        <translation>账号</translation>
    </message>
    <message>
        <source>退出登录</source>
        <translation>退出登录</translation>
    </message>
    <message>
        <source>到期时间</source>
        <translation>到期时间</translation>
    </message>
    <message>
        <source>到期请续费</source>
        <translation>到期请续费</translation>
    </message>
    <message>
        <source>联系客服</source>
        <translation>联系客服</translation>
    </message>
    <message>
        <source>工作日 09:00 - 22:00 (UTC+8)</source>
        <translation>工作日 09:00 - 22:00 (UTC+8)</translation>
    </message>
    <message>
        <source>全球著名网站列表</source>
        <translation>全球著名网站列表</translation>
    </message>
    <message>
        <source>查看近期可稳定访问的网站</source>
        <translation>查看近期可稳定访问的网站</translation>
    </message>
    <message>
        <source>社交账号购买平台</source>
        <translation>社交账号购买平台</translation>
    </message>
    <message>
        <source>海外平台账号、手机号、接码等服务</source>
        <translation>海外平台账号、手机号、接码等服务</translation>
    </message>
    <message>
        <source>前往购买</source>
        <translation>前往购买</translation>
    </message>
    <message>
        <source>官网</source>
        <translation>官网</translation>
    </message>
    <message>
        <source>访问官方网站</source>
        <translation>访问官方网站</translation>
    </message>
    <message>
        <source>语言</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>界面文字的语言，立即生效</source>
        <translation>界面文字的语言，立即生效</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>跟随系统</translation>
    </message>
    <message>
        <source>开机启动</source>
        <translation>开机启动</translation>
    </message>
    <message>
        <source>登录系统后在托盘中启动</source>
        <translation>登录系统后在托盘中启动</translation>
    </message>
    <message>
        <source>启动时自动连接</source>
        <translation>启动时自动连接</translation>
    </message>
    <message>
        <source>登录校验和配置更新完成后连接</source>
        <translation>登录校验和配置更新完成后连接</translation>
    </message>
    <message>
        <source>连接状态通知</source>
        <translation>连接状态通知</translation>
    </message>
    <message>
        <source>窗口隐藏时提示断线、恢复和重连失败</source>
        <translation>窗口隐藏时提示断线、恢复和重连失败</translation>
    </message>
    <message>
        <source>导出诊断信息</source>
        <translation>导出诊断信息</translation>
    </message>
    <message>
        <source>日志与运行摘要，不含密钥和个人信息</source>
        <translation>日志与运行摘要，不含密钥和个人信息</translation>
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
        <translation>天卡</translation>
    </message>
    <message>
        <source>天</source>
        <translation>天</translation>
    </message>
    <message>
        <source>周卡</source>
        <translation>周卡</translation>
    </message>
    <message>
        <source>周</source>
        <translation>周</translation>
    </message>
    <message>
        <source>月卡</source>
        <translation>月卡</translation>
    </message>
    <message>
        <source>月</source>
        <translation>月</translation>
    </message>
    <message>
        <source>年卡</source>
        <translation>年卡</translation>
    </message>
    <message>
        <source>年</source>
        <translation>年</translation>
    </message>
    <message>
        <source>暂无定价</source>
        <translation>暂无定价</translation>
    </message>
</context>
<context>
    <name>ApiClient</name>
    <message>
        <source>登录失败（%1）</source>
        <translation>登录失败（%1）</translation>
    </message>
    <message>
        <source>注册失败（%1）</source>
        <translation>注册失败（%1）</translation>
    </message>
    <message>
        <source>登录失败</source>
        <translation>登录失败</translation>
    </message>
</context>
<context>
    <name>AppCommandLine</name>
    <message>
        <source>Solvane VPN.</source>
        <translation>Solvane VPN。</translation>
    </message>
    <message>
        <source>Profile INI file (default: $SOLVANE_SETTINGS).</source>
        <translation>配置 INI 文件（默认：$SOLVANE_SETTINGS）。</translation>
    </message>
    <message>
        <source>Start in the tray (as at login).</source>
        <translation>启动后留在托盘中（与开机启动时相同）。</translation>
    </message>
</context>
<context>
    <name>BottomNavBar</name>
    <message>
        <source>账户</source>
        <translation>账户</translation>
    </message>
    <message>
        <source>首页</source>
        <translation>首页</translation>
    </message>
    <message>
        <source>推广中心</source>
        <translation>推广中心</translation>
    </message>
</context>
<context>
    <name>CFOptimizationDialog</name>
    <message>
        <source>正在为您寻找最佳网络入口
这可能需要 30-60 秒</source>
        <translation>正在为您寻找最佳网络入口
这可能需要 30-60 秒</translation>
    </message>
</context>
<context>
    <name>ChooseLocationPage</name>
    <message>
        <source>返回</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Choose Location</source>
        <translation>选择位置</translation>
    </message>
    <message>
        <source>可用性检测</source>
        <translation>可用性检测</translation>
    </message>
    <message>
        <source>Search location</source>
        <translation>搜索位置</translation>
    </message>
    <message>
        <source>智能选择</source>
        <translation>智能选择</translation>
    </message>
</context>
<context>
    <name>CliApp</name>
    <message>
        <source>solvane-cli: unknown command or wrong arguments; see solvane-cli --help</source>
        <translation>solvane-cli：未知命令或参数有误；请参阅 solvane-cli --help</translation>
    </message>
    <message>
        <source>诊断信息导出失败：%1</source>
        <translation>诊断信息导出失败：%1</translation>
    </message>
    <message>
        <source>诊断信息已写入：%1</source>
        <translation>诊断信息已写入：%1</translation>
    </message>
    <message>
        <source>
最近一次线路失败：%1</source>
        <translation>
最近一次线路失败：%1</translation>
    </message>
    <message>
        <source>密码: </source>
        <translation>密码: </translation>
    </message>
    <message>
        <source>未登录，请先运行 solvane-cli login 邮箱</source>
        <translation>未登录，请先运行 solvane-cli login 邮箱</translation>
    </message>
    <message>
        <source>请输入密码</source>
        <translation>请输入密码</translation>
    </message>
    <message>
        <source>已登录：%1</source>
        <translation>已登录：%1</translation>
    </message>
    <message>
        <source>注册成功，已登录：%1</source>
        <translation>注册成功，已登录：%1</translation>
    </message>
    <message>
        <source>注册成功，请登录。%1</source>
        <translation>注册成功，请登录。%1</translation>
    </message>
    <message>
        <source>已退出登录</source>
        <translation>已退出登录</translation>
    </message>
    <message>
        <source>账号：%1</source>
        <translation>账号：%1</translation>
    </message>
    <message>
        <source>到期：%1%2</source>
        <translation>到期：%1%2</translation>
    </message>
    <message>
        <source>（已到期）</source>
        <translation>（已到期）</translation>
    </message>
    <message>
        <source>登录：%1</source>
        <translation>登录：%1</translation>
    </message>
    <message>
        <source>有效</source>
        <translation>有效</translation>
    </message>
    <message>
        <source>未登录</source>
        <translation>未登录</translation>
    </message>
    <message>
        <source>引擎：%1</source>
        <translation>引擎：%1</translation>
    </message>
    <message>
        <source>连接：%1</source>
        <translation>连接：%1</translation>
    </message>
    <message>
        <source>暂无节点</source>
        <translation>暂无节点</translation>
    </message>
</context>
<context>
    <name>CliChat</name>
    <message>
        <source>客服</source>
        <translation>客服</translation>
    </message>
    <message>
        <source>我</source>
        <translation>我</translation>
    </message>
    <message>
        <source>[%1] %2：%3</source>
        <translation>[%1] %2：%3</translation>
    </message>
    <message>
        <source>Chat 配置缺失</source>
        <translation>Chat 配置缺失</translation>
    </message>
    <message>
        <source>错误：%1</source>
        <translation>错误：%1</translation>
    </message>
    <message>
        <source>已连接</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>重新连接中…</source>
        <translation>重新连接中…</translation>
    </message>
    <message>
        <source>连接中…</source>
        <translation>连接中…</translation>
    </message>
    <message>
        <source> · 客服在线</source>
        <translation> · 客服在线</translation>
    </message>
    <message>
        <source> · 客服离线</source>
        <translation> · 客服离线</translation>
    </message>
    <message>
        <source> · 客服正在输入…</source>
        <translation> · 客服正在输入…</translation>
    </message>
    <message>
        <source>错误：消息过长，最多 150,000 个字符（未发送）</source>
        <translation>错误：消息过长，最多 150,000 个字符（未发送）</translation>
    </message>
    <message>
        <source>已送达</source>
        <translation>已送达</translation>
    </message>
    <message>
        <source>错误：%1 %2</source>
        <translation>错误：%1 %2</translation>
    </message>
    <message>
        <source>错误：消息未能在 %1 秒内送达</source>
        <translation>错误：消息未能在 %1 秒内送达</translation>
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
        <translation>Solvane VPN 账号命令。

命令：
  login EMAIL       登录（密码来自提示输入，或 --password-stdin）
  register EMAIL    注册账号（可选 --invite CODE）
  logout            在本机退出登录
  status            账号、套餐到期、登录状态、引擎状态
  nodes             节点列表
  notice            当前公告
  plans             套餐周期与价格
  optimize          为订阅的每个端口找出最佳 CDN 入口地址
  connect           连接（可选 --node NAME，否则智能选择）并停留在前台，
                    直到 Ctrl-C 或 SIGTERM 后断开
  latency           短暂连接并列出每个节点的延迟，最快的在前
  chat              与客服对话（以账号身份，或 --guest）；输入的每一行都会发送，
                    --send TEXT 发送一条消息，送达后退出
                    （超过 --timeout SECONDS 时退出码为 3，默认 30 秒）
  diagnostics       将日志和不含机密的摘要写入 zip 压缩包，供客服使用
                    （--out FILE，否则在当前目录生成 solvane-diagnostics-日期-时间.zip）

退出码：0 成功，1 其他失败，2 被服务拒绝或未登录，
3 服务不可达，4 引擎启动失败或无法恢复，64 用法错误，
130 隧道建立前被中断。</translation>
    </message>
    <message>
        <source>Profile INI file (default: $SOLVANE_SETTINGS).</source>
        <translation>配置 INI 文件（默认：$SOLVANE_SETTINGS）。</translation>
    </message>
    <message>
        <source>Machine-readable output.</source>
        <translation>机器可读的输出。</translation>
    </message>
    <message>
        <source>Read the password from the first line of standard input.</source>
        <translation>从标准输入的第一行读取密码。</translation>
    </message>
    <message>
        <source>Invite code for register.</source>
        <translation>register 使用的邀请码。</translation>
    </message>
    <message>
        <source>Node name or tag for connect.</source>
        <translation>connect 使用的节点名称或标签。</translation>
    </message>
    <message>
        <source>Show diagnostic lines.</source>
        <translation>显示诊断信息。</translation>
    </message>
    <message>
        <source>Chat as a guest.</source>
        <translation>以访客身份聊天。</translation>
    </message>
    <message>
        <source>Send one chat message and exit once delivered.</source>
        <translation>发送一条聊天消息，送达后退出。</translation>
    </message>
    <message>
        <source>How long chat --send waits for delivery (default 30).</source>
        <translation>chat --send 等待送达的秒数（默认 30）。</translation>
    </message>
    <message>
        <source>Archive file for diagnostics.</source>
        <translation>diagnostics 的压缩包文件。</translation>
    </message>
    <message>
        <source>Interface language, zh or en (default: the one chosen in the window, else the system&apos;s).</source>
        <translation>界面语言，zh 或 en（默认：窗口中选择的语言，否则为系统语言）。</translation>
    </message>
    <message>
        <source>The command to run.</source>
        <translation>要运行的命令。</translation>
    </message>
    <message>
        <source>solvane-cli: --lang takes zh or en, not &quot;%1&quot;</source>
        <translation>solvane-cli：--lang 只接受 zh 或 en，而不是“%1”</translation>
    </message>
    <message>
        <source>提示：系统钥匙串不可用，本次登录不会被记住</source>
        <translation>提示：系统钥匙串不可用，本次登录不会被记住</translation>
    </message>
    <message>
        <source>solvane-cli: --timeout takes a number of seconds from 1 to 86400</source>
        <translation>solvane-cli：--timeout 需要 1 到 86400 之间的秒数</translation>
    </message>
</context>
<context>
    <name>CliTunnel</name>
    <message>
        <source>入口获取失败：没有端口找到可用入口，CDN 节点将无法连接</source>
        <translation>入口获取失败：没有端口找到可用入口，CDN 节点将无法连接</translation>
    </message>
    <message>
        <source>入口优选失败，详见日志</source>
        <translation>入口优选失败，详见日志</translation>
    </message>
    <message>
        <source>端口 %1（%2 个节点）→ %3</source>
        <translation>端口 %1（%2 个节点）→ %3</translation>
    </message>
    <message>
        <source>未找到可用入口</source>
        <translation>未找到可用入口</translation>
    </message>
    <message>
        <source>订阅中没有需要优选入口的节点</source>
        <translation>订阅中没有需要优选入口的节点</translation>
    </message>
    <message>
        <source>已有隧道在运行（控制接口 %1 正在响应），请先在另一处断开</source>
        <translation>已有隧道在运行（控制接口 %1 正在响应），请先在另一处断开</translation>
    </message>
    <message>
        <source>连接中断，正在重连...</source>
        <translation>连接中断，正在重连...</translation>
    </message>
    <message>
        <source>连接已恢复</source>
        <translation>连接已恢复</translation>
    </message>
    <message>
        <source>连接失败</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>未找到节点：%1（运行 solvane-cli nodes 查看全部）</source>
        <translation>未找到节点：%1（运行 solvane-cli nodes 查看全部）</translation>
    </message>
    <message>
        <source>已取消</source>
        <translation>已取消</translation>
    </message>
    <message>
        <source>切换节点失败：%1</source>
        <translation>切换节点失败：%1</translation>
    </message>
    <message>
        <source>已连接：%1
本地代理：%2（SOCKS5 / HTTP）
按 Ctrl-C 断开</source>
        <translation>已连接：%1
本地代理：%2（SOCKS5 / HTTP）
按 Ctrl-C 断开</translation>
    </message>
    <message>
        <source>收到终止信号，正在断开...</source>
        <translation>收到终止信号，正在断开...</translation>
    </message>
    <message>
        <source>正在断开...</source>
        <translation>正在断开...</translation>
    </message>
    <message>
        <source>已断开，引擎已停止</source>
        <translation>已断开，引擎已停止</translation>
    </message>
    <message>
        <source>暂无可测试的节点</source>
        <translation>暂无可测试的节点</translation>
    </message>
    <message>
        <source>%1 测速 %2/%3</source>
        <translation>%1 测速 %2/%3</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>失败</translation>
    </message>
</context>
<context>
    <name>CloudflareIPOptimizer</name>
    <message>
        <source>TCP连接测试</source>
        <translation>TCP连接测试</translation>
    </message>
    <message>
        <source>TLS握手测试</source>
        <translation>TLS握手测试</translation>
    </message>
    <message>
        <source>HTTP连接验证</source>
        <translation>HTTP连接验证</translation>
    </message>
    <message>
        <source>下载速度测试</source>
        <translation>下载速度测试</translation>
    </message>
</context>
<context>
    <name>ConnectionState</name>
    <message>
        <source>Disconnected</source>
        <translation>已断开</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>连接中</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Reconnecting</source>
        <translation>重新连接中</translation>
    </message>
    <message>
        <source>Disconnecting</source>
        <translation>断开中</translation>
    </message>
    <message>
        <source>Failed</source>
        <translation>失败</translation>
    </message>
</context>
<context>
    <name>CustomChatPage</name>
    <message>
        <source>返回</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>更多</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>Clear Chat</source>
        <translation>清空聊天</translation>
    </message>
    <message>
        <source>Reconnect</source>
        <translation>重新连接</translation>
    </message>
    <message>
        <source>Online</source>
        <translation>在线</translation>
    </message>
    <message>
        <source>消息</source>
        <translation>消息</translation>
    </message>
    <message>
        <source>[附件] %1</source>
        <translation>[附件] %1</translation>
    </message>
    <message>
        <source>重新发送</source>
        <translation>重新发送</translation>
    </message>
    <message>
        <source>暂无消息</source>
        <translation>暂无消息</translation>
    </message>
    <message>
        <source>%1 正在输入…</source>
        <translation>%1 正在输入…</translation>
    </message>
    <message>
        <source>点击输入文字</source>
        <translation>点击输入文字</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>发送中</source>
        <translation>发送中</translation>
    </message>
    <message>
        <source>已发送</source>
        <translation>已发送</translation>
    </message>
    <message>
        <source>已送达</source>
        <translation>已送达</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>发送失败</translation>
    </message>
    <message>
        <source>图片</source>
        <translation>图片</translation>
    </message>
    <message>
        <source>音频</source>
        <translation>音频</translation>
    </message>
    <message>
        <source>视频</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>位置</source>
        <translation>位置</translation>
    </message>
</context>
<context>
    <name>DiagnosticsArchive</name>
    <message>
        <source>Cannot write %1: %2</source>
        <translation>无法写入 %1：%2</translation>
    </message>
</context>
<context>
    <name>DocSheet</name>
    <message>
        <source>关闭</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>EngineHealth</name>
    <message>
        <source>the engine is not running</source>
        <translation>引擎未运行</translation>
    </message>
    <message>
        <source>the engine&apos;s control API does not answer</source>
        <translation>引擎的控制接口无响应</translation>
    </message>
    <message>
        <source>the local proxy refuses connections</source>
        <translation>本地代理拒绝连接</translation>
    </message>
</context>
<context>
    <name>GlobalSites</name>
    <message>
        <source>社交</source>
        <translation>社交</translation>
    </message>
    <message>
        <source>流媒体</source>
        <translation>流媒体</translation>
    </message>
    <message>
        <source>搜索</source>
        <translation>搜索</translation>
    </message>
    <message>
        <source>开发</source>
        <translation>开发</translation>
    </message>
    <message>
        <source>稳定</source>
        <translation>稳定</translation>
    </message>
</context>
<context>
    <name>GlobalSitesPage</name>
    <message>
        <source>返回</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>全球著名网站列表</source>
        <translation>全球著名网站列表</translation>
    </message>
</context>
<context>
    <name>HomePage</name>
    <message>
        <source>选择位置：%1</source>
        <translation>选择位置：%1</translation>
    </message>
    <message>
        <source>下载 %1</source>
        <translation>下载 %1</translation>
    </message>
    <message>
        <source>上传 %1</source>
        <translation>上传 %1</translation>
    </message>
</context>
<context>
    <name>LegalDocuments</name>
    <message>
        <source>服务条款</source>
        <translation>服务条款</translation>
    </message>
    <message>
        <source>隐私协议</source>
        <translation>隐私协议</translation>
    </message>
</context>
<context>
    <name>LegalLinks</name>
    <message>
        <source>服务条款</source>
        <translation>服务条款</translation>
    </message>
    <message>
        <source>隐私协议</source>
        <translation>隐私协议</translation>
    </message>
</context>
<context>
    <name>LocationRow</name>
    <message>
        <source>取消收藏 %1</source>
        <translation>取消收藏 %1</translation>
    </message>
    <message>
        <source>收藏 %1</source>
        <translation>收藏 %1</translation>
    </message>
</context>
<context>
    <name>LoginPage</name>
    <message>
        <source>用户名 / 邮箱</source>
        <translation>用户名 / 邮箱</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>没有账号？去注册</source>
        <translation>没有账号？去注册</translation>
    </message>
    <message>
        <source>联系客服</source>
        <translation>联系客服</translation>
    </message>
    <message>
        <source>访问官网</source>
        <translation>访问官网</translation>
    </message>
</context>
<context>
    <name>NetworkErrorFormatter</name>
    <message>
        <source>服务暂时不可用</source>
        <translation>服务暂时不可用</translation>
    </message>
    <message>
        <source>TLS 握手失败</source>
        <translation>TLS 握手失败</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>超时</translation>
    </message>
    <message>
        <source>DNS 解析失败</source>
        <translation>DNS 解析失败</translation>
    </message>
    <message>
        <source>网络不可达</source>
        <translation>网络不可达</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>连接被拒绝</translation>
    </message>
    <message>
        <source>连接被重置</source>
        <translation>连接被重置</translation>
    </message>
    <message>
        <source>Socket 异常</source>
        <translation>Socket 异常</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>连接超时</translation>
    </message>
    <message>
        <source>发送超时</source>
        <translation>发送超时</translation>
    </message>
    <message>
        <source>接收超时</source>
        <translation>接收超时</translation>
    </message>
    <message>
        <source>证书校验失败</source>
        <translation>证书校验失败</translation>
    </message>
    <message>
        <source>服务器返回错误(%1)</source>
        <translation>服务器返回错误(%1)</translation>
    </message>
    <message>
        <source>服务器返回错误</source>
        <translation>服务器返回错误</translation>
    </message>
    <message>
        <source>请求已取消</source>
        <translation>请求已取消</translation>
    </message>
    <message>
        <source>连接异常</source>
        <translation>连接异常</translation>
    </message>
    <message>
        <source>网络异常：%1</source>
        <translation>网络异常：%1</translation>
    </message>
</context>
<context>
    <name>PremiumDialog</name>
    <message>
        <source>关闭</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>One account, multiple devices</source>
        <translation>一个账号，多台设备</translation>
    </message>
    <message>
        <source>同一账号支持多设备同时登陆使用</source>
        <translation>同一账号支持多设备同时登陆使用</translation>
    </message>
    <message>
        <source>Super fast connections</source>
        <translation>极速连接</translation>
    </message>
    <message>
        <source>支持4k视频流畅播放</source>
        <translation>支持4k视频流畅播放</translation>
    </message>
    <message>
        <source>暂无可用支付方式</source>
        <translation>暂无可用支付方式</translation>
    </message>
    <message>
        <source>24小时退款保障</source>
        <translation>24小时退款保障</translation>
    </message>
</context>
<context>
    <name>PromotionPage</name>
    <message>
        <source>推广中心</source>
        <translation>推广中心</translation>
    </message>
    <message>
        <source>我的邀请码</source>
        <translation>我的邀请码</translation>
    </message>
    <message>
        <source>复制邀请码</source>
        <translation>复制邀请码</translation>
    </message>
    <message>
        <source>佣金说明</source>
        <translation>佣金说明</translation>
    </message>
</context>
<context>
    <name>RegisterPage</name>
    <message>
        <source>邮箱 / 用户名</source>
        <translation>邮箱 / 用户名</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>密码</translation>
    </message>
    <message>
        <source>确认密码</source>
        <translation>确认密码</translation>
    </message>
    <message>
        <source>邀请码（可不填写）</source>
        <translation>邀请码（可不填写）</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>注册</translation>
    </message>
    <message>
        <source>已有账号？去登录</source>
        <translation>已有账号？去登录</translation>
    </message>
    <message>
        <source>联系客服</source>
        <translation>联系客服</translation>
    </message>
    <message>
        <source>访问官网</source>
        <translation>访问官网</translation>
    </message>
</context>
<context>
    <name>RootShell</name>
    <message>
        <source>购买/续费</source>
        <translation>购买/续费</translation>
    </message>
</context>
<context>
    <name>RouteFailureText</name>
    <message>
        <source>对方出示的密钥与固定的公钥不符（连接可能被拦截）</source>
        <translation>对方出示的密钥与固定的公钥不符（连接可能被拦截）</translation>
    </message>
    <message>
        <source>对方不支持 HTTP/2（可能是拦截设备或代理）</source>
        <translation>对方不支持 HTTP/2（可能是拦截设备或代理）</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>连接被拒绝</translation>
    </message>
    <message>
        <source>连接超时</source>
        <translation>连接超时</translation>
    </message>
    <message>
        <source>网络不可达</source>
        <translation>网络不可达</translation>
    </message>
    <message>
        <source>服务返回 HTTP %1</source>
        <translation>服务返回 HTTP %1</translation>
    </message>
    <message>
        <source>未知错误</source>
        <translation>未知错误</translation>
    </message>
    <message>
        <source>%1: 域名解析无结果（公共 DNS 与 DNS-over-HTTPS 均未找到地址）</source>
        <translation>%1: 域名解析无结果（公共 DNS 与 DNS-over-HTTPS 均未找到地址）</translation>
    </message>
    <message>
        <source>%1: 服务返回 HTTP %2</source>
        <translation>%1: 服务返回 HTTP %2</translation>
    </message>
</context>
<context>
    <name>ServiceUnavailableException</name>
    <message>
        <source>服务暂时不可用，请稍后重试</source>
        <translation>服务暂时不可用，请稍后重试</translation>
    </message>
</context>
<context>
    <name>Settings</name>
    <message>
        <source>Setting %1 must be a positive integer</source>
        <translation>设置项 %1 必须是正整数</translation>
    </message>
    <message>
        <source>Settings file not readable: %1</source>
        <translation>无法读取设置文件：%1</translation>
    </message>
    <message>
        <source>Settings file malformed: %1</source>
        <translation>设置文件格式错误：%1</translation>
    </message>
</context>
<context>
    <name>SingBoxBindings</name>
    <message>
        <source>Could not load %1. Make sure the DLL is in the application directory or system PATH.</source>
        <translation>无法加载 %1。请确认该 DLL 位于程序目录或系统 PATH 中。</translation>
    </message>
</context>
<context>
    <name>SingBoxPlatform</name>
    <message>
        <source>Failed to initialize sing-box Windows bindings: %1</source>
        <translation>sing-box Windows 绑定初始化失败：%1</translation>
    </message>
    <message>
        <source>Could not create directory: %1</source>
        <translation>无法创建目录：%1</translation>
    </message>
    <message>
        <source>The service was stopped while starting</source>
        <translation>服务在启动过程中被停止</translation>
    </message>
</context>
<context>
    <name>SiteCard</name>
    <message>
        <source>稳定</source>
        <translation>稳定</translation>
    </message>
    <message>
        <source>打开</source>
        <translation>打开</translation>
    </message>
    <message>
        <source>打开 %1</source>
        <translation>打开 %1</translation>
    </message>
</context>
<context>
    <name>SupportChatEntry</name>
    <message>
        <source>Chat 配置缺失</source>
        <translation>Chat 配置缺失</translation>
    </message>
    <message>
        <source>在线客服</source>
        <translation>在线客服</translation>
    </message>
</context>
<context>
    <name>TvConnectButton</name>
    <message>
        <source>断开连接 %1</source>
        <translation>断开连接 %1</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>连接</translation>
    </message>
</context>
<context>
    <name>VpnServer</name>
    <message>
        <source>United States</source>
        <translation>美国</translation>
    </message>
    <message>
        <source>France</source>
        <translation>法国</translation>
    </message>
    <message>
        <source>Germany</source>
        <translation>德国</translation>
    </message>
    <message>
        <source>Australia</source>
        <translation>澳大利亚</translation>
    </message>
    <message>
        <source>India</source>
        <translation>印度</translation>
    </message>
    <message>
        <source>Canada</source>
        <translation>加拿大</translation>
    </message>
    <message>
        <source>Russia</source>
        <translation>俄罗斯</translation>
    </message>
    <message>
        <source>United Kingdom</source>
        <translation>英国</translation>
    </message>
    <message>
        <source>Japan</source>
        <translation>日本</translation>
    </message>
    <message>
        <source>Netherlands</source>
        <translation>荷兰</translation>
    </message>
    <message>
        <source>Unknown</source>
        <translation>未知</translation>
    </message>
    <message>
        <source>智能选择</source>
        <translation>智能选择</translation>
    </message>
    <message>
        <source>自动为你选择最快线路</source>
        <translation>自动为你选择最快线路</translation>
    </message>
</context>
<context>
    <name>solvane::AppDataController</name>
    <message>
        <source>检测 CF CDN 节点...</source>
        <translation>检测 CF CDN 节点...</translation>
    </message>
    <message>
        <source>未发现 CF CDN 节点，跳过优选</source>
        <translation>未发现 CF CDN 节点，跳过优选</translation>
    </message>
    <message>
        <source>未找到有效的 CF CDN 节点（缺少 SNI）</source>
        <translation>未找到有效的 CF CDN 节点（缺少 SNI）</translation>
    </message>
    <message>
        <source>发现 %1 个不同端口（共 %2 个节点）</source>
        <translation>发现 %1 个不同端口（共 %2 个节点）</translation>
    </message>
    <message>
        <source>第 %1 轮优选：处理 %2 个端口</source>
        <translation>第 %1 轮优选：处理 %2 个端口</translation>
    </message>
    <message>
        <source>[轮%1] [%2/%3] 优选端口 %4...</source>
        <translation>[轮%1] [%2/%3] 优选端口 %4...</translation>
    </message>
    <message>
        <source>✅ 使用缓存 端口%1 -&gt; %2</source>
        <translation>✅ 使用缓存 端口%1 -&gt; %2</translation>
    </message>
    <message>
        <source>[轮%1] [%2/%3] %4: %5/%6</source>
        <translation>[轮%1] [%2/%3] %4: %5/%6</translation>
    </message>
    <message>
        <source>[轮%1] 默认列表失败，尝试随机 IP...</source>
        <translation>[轮%1] 默认列表失败，尝试随机 IP...</translation>
    </message>
    <message>
        <source>[轮%1] 重试端口 %2（随机 IP）...</source>
        <translation>[轮%1] 重试端口 %2（随机 IP）...</translation>
    </message>
    <message>
        <source>❌ [轮%1] 端口%2 优选失败: %3</source>
        <translation>❌ [轮%1] 端口%2 优选失败: %3</translation>
    </message>
    <message>
        <source>❌ [轮%1] 端口%2 未找到有效 IP</source>
        <translation>❌ [轮%1] 端口%2 未找到有效 IP</translation>
    </message>
    <message>
        <source>✅ [轮%1] 端口%2 -&gt; %3</source>
        <translation>✅ [轮%1] 端口%2 -&gt; %3</translation>
    </message>
    <message>
        <source>第 %1 轮完成：%2/%3 个节点成功</source>
        <translation>第 %1 轮完成：%2/%3 个节点成功</translation>
    </message>
    <message>
        <source>✅ 成功率达标：%1/%2 个节点可用</source>
        <translation>✅ 成功率达标：%1/%2 个节点可用</translation>
    </message>
    <message>
        <source>⚠️ 成功率不足，准备重试 %1 组...</source>
        <translation>⚠️ 成功率不足，准备重试 %1 组...</translation>
    </message>
    <message>
        <source>⚠️ 达到最大重试次数，成功率未达标：%1/%2</source>
        <translation>⚠️ 达到最大重试次数，成功率未达标：%1/%2</translation>
    </message>
    <message>
        <source>❌ 未找到可用入口：0/%1 个节点已更新</source>
        <translation>❌ 未找到可用入口：0/%1 个节点已更新</translation>
    </message>
    <message>
        <source>✅ 优选完成：%1/%2 个节点已更新</source>
        <translation>✅ 优选完成：%1/%2 个节点已更新</translation>
    </message>
    <message>
        <source>❌ CF IP 优选异常: %1</source>
        <translation>❌ CF IP 优选异常: %1</translation>
    </message>
</context>
<context>
    <name>solvane::ConnectionController</name>
    <message>
        <source>配置不可用，请先加载</source>
        <translation>配置不可用，请先加载</translation>
    </message>
    <message>
        <source>启动失败：%1</source>
        <translation>启动失败：%1</translation>
    </message>
    <message>
        <source>停止失败：%1</source>
        <translation>停止失败：%1</translation>
    </message>
    <message>
        <source>已切换至 %1 (延迟: %2 ms)</source>
        <translation>已切换至 %1 (延迟: %2 ms)</translation>
    </message>
    <message>
        <source>%1 延迟: %2 ms</source>
        <translation>%1 延迟: %2 ms</translation>
    </message>
    <message>
        <source>连接已断开，自动重连失败：%1</source>
        <translation>连接已断开，自动重连失败：%1</translation>
    </message>
</context>
<context>
    <name>solvane::app::AccountPageState</name>
    <message>
        <source>%1（已到期）</source>
        <translation>%1（已到期）</translation>
    </message>
    <message>
        <source>无法设置开机启动</source>
        <translation>无法设置开机启动</translation>
    </message>
    <message>
        <source>无法取消开机启动</source>
        <translation>无法取消开机启动</translation>
    </message>
    <message>
        <source>诊断信息导出失败</source>
        <translation>诊断信息导出失败</translation>
    </message>
    <message>
        <source>诊断信息已保存：%1</source>
        <translation>诊断信息已保存：%1</translation>
    </message>
</context>
<context>
    <name>solvane::app::App</name>
    <message>
        <source>系统钥匙串不可用，本次登录不会被记住</source>
        <translation>系统钥匙串不可用，本次登录不会被记住</translation>
    </message>
</context>
<context>
    <name>solvane::app::CFOptimizationDialogState</name>
    <message>
        <source>正在为您寻找最佳网络入口
这可能需要 30-60 秒</source>
        <translation>正在为您寻找最佳网络入口
这可能需要 30-60 秒</translation>
    </message>
    <message>
        <source>正在获取优质入口...</source>
        <translation>正在获取优质入口...</translation>
    </message>
    <message>
        <source>完成</source>
        <comment>the word of the optimisation&apos;s last line</comment>
        <translation>完成</translation>
    </message>
    <message>
        <source>✅ 优质入口获取完成</source>
        <translation>✅ 优质入口获取完成</translation>
    </message>
    <message>
        <source>网络入口获取失败，将使用默认配置</source>
        <translation>网络入口获取失败，将使用默认配置</translation>
    </message>
    <message>
        <source>❌ 入口获取失败</source>
        <translation>❌ 入口获取失败</translation>
    </message>
    <message>
        <source>入口获取失败</source>
        <translation>入口获取失败</translation>
    </message>
    <message>
        <source>正在获取优质入口</source>
        <translation>正在获取优质入口</translation>
    </message>
</context>
<context>
    <name>solvane::app::ChooseLocationPageState</name>
    <message>
        <source>切换节点失败: %1</source>
        <translation>切换节点失败: %1</translation>
    </message>
    <message>
        <source>请先启动 VPN 服务后再进行可用性检测</source>
        <translation>请先启动 VPN 服务后再进行可用性检测</translation>
    </message>
    <message>
        <source>可用性检测完成</source>
        <translation>可用性检测完成</translation>
    </message>
    <message>
        <source>可用性检测服务未就绪，请先启动 VPN</source>
        <translation>可用性检测服务未就绪，请先启动 VPN</translation>
    </message>
    <message>
        <source>可用性检测失败: %1</source>
        <translation>可用性检测失败: %1</translation>
    </message>
</context>
<context>
    <name>solvane::app::CustomChatPageState</name>
    <message>
        <source>Connecting...</source>
        <translation>连接中...</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Reconnecting...</source>
        <translation>重新连接中...</translation>
    </message>
    <message>
        <source>Failed to connect</source>
        <translation>连接失败</translation>
    </message>
    <message>
        <source>Error: %1</source>
        <translation>错误：%1</translation>
    </message>
    <message>
        <source>Support Agent</source>
        <translation>客服</translation>
    </message>
    <message>
        <source>Failed to initialize chat: %1</source>
        <translation>聊天初始化失败：%1</translation>
    </message>
    <message>
        <source>Failed to read the chat history: %1</source>
        <translation>读取聊天记录失败：%1</translation>
    </message>
    <message>
        <source>Failed to load older messages: %1</source>
        <translation>加载更早的消息失败：%1</translation>
    </message>
    <message>
        <source>Not connected to chat service</source>
        <translation>未连接到客服服务</translation>
    </message>
    <message>
        <source>Message too long: at most 150,000 characters</source>
        <translation>消息过长：最多 150,000 个字符</translation>
    </message>
    <message>
        <source>Failed to clear the chat: %1</source>
        <translation>清空聊天失败：%1</translation>
    </message>
</context>
<context>
    <name>solvane::app::HomePageState</name>
    <message>
        <source>启动中...</source>
        <translation>启动中...</translation>
    </message>
    <message>
        <source>停止中...</source>
        <translation>停止中...</translation>
    </message>
    <message>
        <source>重连中...</source>
        <translation>重连中...</translation>
    </message>
    <message>
        <source>默认选择延迟最低的线路</source>
        <translation>默认选择延迟最低的线路</translation>
    </message>
    <message>
        <source>Last check: --</source>
        <translation>上次检测：--</translation>
    </message>
    <message>
        <source>Last check: %1</source>
        <translation>上次检测：%1</translation>
    </message>
    <message>
        <source>发现新版本</source>
        <translation>发现新版本</translation>
    </message>
    <message>
        <source>当前版本：%1
最新版本：%2
是否前往更新？</source>
        <translation>当前版本：%1
最新版本：%2
是否前往更新？</translation>
    </message>
    <message>
        <source>稍后</source>
        <translation>稍后</translation>
    </message>
    <message>
        <source>前往更新</source>
        <translation>前往更新</translation>
    </message>
    <message>
        <source>无法打开更新链接</source>
        <translation>无法打开更新链接</translation>
    </message>
</context>
<context>
    <name>solvane::app::LocationListModel</name>
    <message>
        <source>收藏</source>
        <translation>收藏</translation>
    </message>
    <message>
        <source>全部位置</source>
        <translation>全部位置</translation>
    </message>
    <message>
        <source>延迟 %1</source>
        <translation>延迟 %1</translation>
    </message>
    <message>
        <source>不可用</source>
        <translation>不可用</translation>
    </message>
    <message>
        <source>未检测</source>
        <translation>未检测</translation>
    </message>
</context>
<context>
    <name>solvane::app::PremiumDialogState</name>
    <message>
        <source>支付方式</source>
        <translation>支付方式</translation>
    </message>
    <message>
        <source>创建订单失败</source>
        <translation>创建订单失败</translation>
    </message>
    <message>
        <source>获取链接失败</source>
        <translation>获取链接失败</translation>
    </message>
    <message>
        <source>错误: %1</source>
        <translation>错误: %1</translation>
    </message>
</context>
<context>
    <name>solvane::app::RegisterPageState</name>
    <message>
        <source>请输入邮箱/用户名与密码</source>
        <translation>请输入邮箱/用户名与密码</translation>
    </message>
    <message>
        <source>两次输入的密码不一致</source>
        <translation>两次输入的密码不一致</translation>
    </message>
    <message>
        <source>注册成功，请登录</source>
        <translation>注册成功，请登录</translation>
    </message>
</context>
<context>
    <name>solvane::app::SettingsPageState</name>
    <message>
        <source>邀请人数</source>
        <translation>邀请人数</translation>
    </message>
    <message>
        <source>账户余额</source>
        <translation>账户余额</translation>
    </message>
    <message>
        <source>确认中佣金</source>
        <translation>确认中佣金</translation>
    </message>
    <message>
        <source>佣金比例</source>
        <translation>佣金比例</translation>
    </message>
    <message>
        <source>他人注册并填写你的邀请码，进行新购、续费时，佣金比例*订单金额=佣金，三日后会自动充值到你的账户。</source>
        <translation>他人注册并填写你的邀请码，进行新购、续费时，佣金比例*订单金额=佣金，三日后会自动充值到你的账户。</translation>
    </message>
    <message>
        <source>余额可提现，当前仅支持 USDT/微信/支付宝 方式发放。</source>
        <translation>余额可提现，当前仅支持 USDT/微信/支付宝 方式发放。</translation>
    </message>
    <message>
        <source>续费 / 新购时可使用账户余额进行抵扣。</source>
        <translation>续费 / 新购时可使用账户余额进行抵扣。</translation>
    </message>
    <message>
        <source>如果你推广的用户再次邀请他人，你也可以获得二级佣金。</source>
        <translation>如果你推广的用户再次邀请他人，你也可以获得二级佣金。</translation>
    </message>
    <message>
        <source>社交平台UP主推广获得更多推广佣金。</source>
        <translation>社交平台UP主推广获得更多推广佣金。</translation>
    </message>
    <message>
        <source>暂无邀请码</source>
        <translation>暂无邀请码</translation>
    </message>
    <message>
        <source>已为您复制邀请码。您可以将官网地址连同邀请码一并分享给他人，并提示对方在完成下载安装后，注册时填写此邀请码。</source>
        <translation>已为您复制邀请码。您可以将官网地址连同邀请码一并分享给他人，并提示对方在完成下载安装后，注册时填写此邀请码。</translation>
    </message>
</context>
<context>
    <name>solvane::app::SplashPageState</name>
    <message>
        <source>启动中...</source>
        <translation>启动中...</translation>
    </message>
    <message>
        <source>检测到其他 VPN</source>
        <translation>检测到其他 VPN</translation>
    </message>
    <message>
        <source>请先关闭设备上其他 VPN 服务，再打开 SolvaneVPN。</source>
        <translation>请先关闭设备上其他 VPN 服务，再打开 SolvaneVPN。</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>我已关闭，重试</source>
        <translation>我已关闭，重试</translation>
    </message>
    <message>
        <source>有效</source>
        <translation>有效</translation>
    </message>
    <message>
        <source>无效</source>
        <translation>无效</translation>
    </message>
    <message>
        <source>
异常: %1</source>
        <translation>
异常: %1</translation>
    </message>
</context>
<context>
    <name>solvane::app::TrayIcon</name>
    <message>
        <source>显示窗口</source>
        <translation>显示窗口</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>断开连接</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>连接</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>SolvaneVPN：已连接</source>
        <translation>SolvaneVPN：已连接</translation>
    </message>
    <message>
        <source>SolvaneVPN：正在连接</source>
        <translation>SolvaneVPN：正在连接</translation>
    </message>
    <message>
        <source>SolvaneVPN：连接中断，正在重连</source>
        <translation>SolvaneVPN：连接中断，正在重连</translation>
    </message>
    <message>
        <source>SolvaneVPN：正在断开</source>
        <translation>SolvaneVPN：正在断开</translation>
    </message>
    <message>
        <source>SolvaneVPN：连接失败</source>
        <translation>SolvaneVPN：连接失败</translation>
    </message>
    <message>
        <source>SolvaneVPN：未连接</source>
        <translation>SolvaneVPN：未连接</translation>
    </message>
    <message>
        <source>窗口已关闭，VPN 仍在运行。可从托盘图标打开或退出。</source>
        <translation>窗口已关闭，VPN 仍在运行。可从托盘图标打开或退出。</translation>
    </message>
</context>
<context>
    <name>solvane::app::TunnelNotices</name>
    <message>
        <source>连接意外中断，正在重连…</source>
        <translation>连接意外中断，正在重连…</translation>
    </message>
    <message>
        <source>连接已恢复</source>
        <translation>连接已恢复</translation>
    </message>
    <message>
        <source>重连失败，VPN 已断开</source>
        <translation>重连失败，VPN 已断开</translation>
    </message>
</context>
</TS>
