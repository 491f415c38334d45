# Compiled-in operator settings. The defaults are placeholders (".invalid" hosts, values containing "your-"),
# so an unconfigured build talks to nobody; a profile INI (SOLVANE_SETTINGS or --settings) overrides them.
# List values are separated by semicolons.
set(SOLVANE_FRONT_HOST "api.solvane.invalid" CACHE STRING "Fronting host name of the account service")
set(SOLVANE_FALLBACK_API_HOST "fallback.solvane.invalid" CACHE STRING "Host resolved through public DNS for fallback addresses")
set(SOLVANE_DEFAULT_PIN_SHA "your-default-pin-sha256-base64-placeholder=" CACHE STRING "Base64 SHA-256 pin of the default and fallback pins")
set(SOLVANE_SIGNING_KEY "your-signing-ke" CACHE STRING "HMAC-SHA-256 key of signed requests (15 ASCII characters)")
set(SOLVANE_AES_KEY_SEED "your-seed!" CACHE STRING "Seed of the response envelope key (10 ASCII characters)")
set(SOLVANE_DOH_HOST "doh.solvane.invalid" CACHE STRING "DNS-over-HTTPS JSON API host")
set(SOLVANE_PUBLIC_DNS_SERVERS "AliDNS 223.5.5.5;114DNS 114.114.114.114;DNSPod 119.29.29.29;Cloudflare 1.1.1.1"
    CACHE STRING "Plain public DNS providers as 'name address', in the order tried after the DoH entry")
set(SOLVANE_DELAY_TEST_URL "https://delay.solvane.invalid/generate_204" CACHE STRING "Address answering 204 for delay tests")
set(SOLVANE_CHAT_BASE_URL "https://your-chat-server.invalid" CACHE STRING "Support chat server origin")
set(SOLVANE_CHAT_INBOX_TOKEN "your-inbox-token" CACHE STRING "Support chat website inbox token")
set(SOLVANE_GUEST_EMAIL "guest@solvane.invalid" CACHE STRING "E-mail used for a chat opened without an account")
set(SOLVANE_MAIL_DOMAIN_SUFFIX "@solvane.invalid" CACHE STRING "Suffix making a user name address-shaped")
set(SOLVANE_FALLBACK_TEST_SNI "edge.solvane.invalid" CACHE STRING "Server name for edge tests when a group has none")
set(SOLVANE_MAX_RESPONSE_KIB "16384" CACHE STRING "Largest account-service response body accepted, in KiB")
set(SOLVANE_EDGE_CACHE_MAX_AGE_HOURS "6" CACHE STRING "Maximum age of a remembered optimised edge address")
set(SOLVANE_GLOBAL_SITE_URLS
    "https://x.com/;https://www.facebook.com/;https://www.reddit.com/;https://www.instagram.com/;https://www.tiktok.com/;https://www.youtube.com/;https://www.netflix.com/;https://www.disneyplus.com/;https://www.max.com/;https://www.hulu.com/;https://www.primevideo.com/;https://www.google.com/;https://www.bing.com/;https://chatgpt.com/;https://claude.ai/;https://gemini.google.com/;https://github.com/;https://stackoverflow.com/"
    CACHE STRING "Home pages of the global sites list, in the list's order")
set(SOLVANE_EDGE_RANGES
    "173.245.48.0/20 美国-洛杉矶;104.16.0.0/13 美国-旧金山;104.24.0.0/14 美国-西雅图;172.64.0.0/13 美国-圣何塞;162.158.0.0/15 美国-凤凰城;108.162.192.0/18 美国-达拉斯;141.101.64.0/18 美国-芝加哥;198.41.128.0/17 美国-阿什本;103.21.244.0/22 亚太-新加坡;103.22.200.0/22 亚太-香港;103.31.4.0/22 亚太-东京;188.114.96.0/20 欧洲-伦敦;190.93.240.0/20 南美-圣保罗;197.234.240.0/22 非洲-约翰内斯堡;131.0.72.0/22 澳洲-悉尼"
    CACHE STRING "Edge address ranges as 'cidr label'")
set(SOLVANE_DEFAULT_EDGE_IPS
    "162.159.192.1;162.159.193.1;162.159.195.1;162.159.200.1;172.64.32.1;172.64.33.1;172.64.34.1;104.16.0.1;104.16.1.1;104.16.2.1;104.18.0.1;104.18.1.1;104.18.2.1;104.24.0.1;104.24.1.1;104.24.2.1"
    CACHE STRING "Default edge addresses")
set(SOLVANE_EXTRA_CA_BUNDLE "" CACHE STRING "Optional PEM bundle of extra trusted certificate authorities")
