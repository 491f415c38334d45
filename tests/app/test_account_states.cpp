// The account screens' page states without a network: the invite code and the figures, the payment method
// ids, the chat user records, the legal documents, the global sites, the message choice of login and
// register, the register form's input tests and the login form's first values.
#include "account/api_business_exception.h"
#include "account/secure_creds_store.h"
#include "channel/proxy_http_exception.h"
#include "channel/service_unavailable_exception.h"
#include "client_context.h"
#include "infra/instance_registry.h"
#include "infra/secure_store.h"
#include "notice_log.h"
#include "pages/account_links.h"
#include "pages/auth_failure_text.h"
#include "pages/doc_sheet_state.h"
#include "pages/global_sites_page_state.h"
#include "pages/login_page_state.h"
#include "pages/premium_dialog_state.h"
#include "pages/register_page_state.h"
#include "pages/settings_page_state.h"
#include "pages/support_chat_entry.h"
#include "services/app_services.h"
#include "services/clipboard.h"
#include "services/dialog_service.h"
#include "services/link_opener.h"
#include "services/navigator.h"
#include "services/notifier.h"
#include "support/wait.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTranslator>
#include <gtest/gtest.h>

using namespace solvane;
using namespace solvane::app;
using lenient::Json;

namespace {

// A fresh set of the services the pages are given. notices is constructed from notifier and
// therefore has to be declared after it.
struct Services {
    Navigator navigator;
    Notifier notifier;
    test::NoticeLog notices{notifier};
    DialogService dialogs;
    LinkOpener links{LinkOpener::Mode::Capture};
    Clipboard clipboard;
    AppServices all() { return {navigator, notifier, dialogs, links, clipboard}; }
};

// Turns a null pointer into "nothing loaded", which the page functions take as a case of its own
// beside "{}", an answer without fields.
std::optional<Json> json(const char* text) {
    return text ? std::optional<Json>(Json::parse(text)) : std::nullopt;
}

// Gives the pages a context with default settings, its own preferences folder and a secure store
// in memory. The context is constructed from folder and secrets, so both have to be declared
// before it.
class AccountPagesTest : public testing::Test {
protected:
    // The registry is global to the process, so what a test leaves there would reach the next one.
    void TearDown() override { InstanceRegistry::global().clear(); }

    QTemporaryDir folder;
    // The test keeps its own handle on the store it gives the context, so it can put credentials
    // there directly and have the login page find them.
    std::shared_ptr<MemorySecureStore> secrets = std::make_shared<MemorySecureStore>();
    ClientContext context{{Settings::defaults(), folder.filePath(QStringLiteral("prefs.ini")), secrets}};
    Services services;
};

} // namespace

TEST(PromotionCentre, InviteCodeExtraction) {
    struct Case {
        const char* invite;
        const char* code;
    };
    // The first entry of "codes" alone decides. In the sixth case it is a plain string, so the
    // result is empty although a proper code, "EFGH", follows. A code that arrives as a number is
    // turned into text: 1234 gives "1234". Missing, null and empty lists give an empty string.
    const std::vector<Case> cases = {
        {nullptr, ""},
        {R"({})", ""},
        {R"({"codes": null})", ""},
        {R"({"codes": []})", ""},
        {R"({"codes": [{"code": "ABCD"}, {"code": "EFGH"}]})", "ABCD"},
        {R"({"codes": ["ABCD", {"code": "EFGH"}]})", ""},
        {R"({"codes": [{"status": 0}]})", ""},
        {R"({"codes": [{"code": 1234}]})", "1234"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SettingsPageState::extractInviteCode(json(c.invite)), QString::fromUtf8(c.code))
            << (c.invite ? c.invite : "none");
}

TEST(PromotionCentre, StatTilesInTheirNumberForms) {
    struct Case {
        const char* invite;
        const char* userInfo;
        QStringList values;
    };
    // The tiles use entries 0, 2 and 3 of "stat" and the balance of the user info; entry 1 (the 99
    // in the first case) shows nowhere. Amounts are in hundredths with two decimals: 250 gives
    // "2.50" and 3 gives "0.03". The rate keeps its fraction, so 12.5 gives "12.5%", and a list of
    // three entries has the rate "0%".
    const std::vector<Case> cases = {
        {R"({"stat": [12, 99, 250, 20]})", R"({"balance": 123})", {"12", "1.23", "2.50", "20%"}},
        {R"({"stat": [1, 2, 3]})", R"({"balance": 5})", {"1", "0.05", "0.03", "0%"}},
        {R"({"stat": [0, 0, 0, 12.5]})", R"({})", {"0", "0.00", "0.00", "12.5%"}},
        {R"({})", nullptr, {"0", "0.00", "0.00", "0%"}},
        {nullptr, nullptr, {"0", "0.00", "0.00", "0%"}},
    };
    for (const auto& c : cases) {
        const auto tiles = SettingsPageState::buildStatsData(json(c.invite), json(c.userInfo));
        // A hard stop, because the two lists below are compared with four expected entries.
        ASSERT_EQ(tiles.size(), 4);
        QStringList titles, values;
        for (const auto& tile : tiles) {
            titles << tile.title;
            values << tile.value;
        }
        EXPECT_EQ(titles, (QStringList{"邀请人数", "账户余额", "确认中佣金", "佣金比例"}));
        EXPECT_EQ(values, c.values) << (c.invite ? c.invite : "none");
    }
}

TEST_F(AccountPagesTest, CopyingWithoutACodeSaysSoAndBeforeThePreloadTheFiguresAreZero) {
    SettingsPageState page(context.appData(), services.all());
    // The text shown in place of a code. It must not reach the clipboard when the user copies.
    EXPECT_EQ(page.codeText(), QStringLiteral("--"));
    EXPECT_EQ(page.stats().at(1).toMap().value("value"), QStringLiteral("0.00"));
    // Puts a known text in the clipboard first, so the check below can tell "left alone" from
    // "overwritten with nothing".
    services.clipboard.setText(QStringLiteral("untouched"));
    page.copyInviteCode();
    EXPECT_EQ(services.notifier.text(), QStringLiteral("暂无邀请码"));
    EXPECT_EQ(services.clipboard.text(), QStringLiteral("untouched"));
    EXPECT_EQ(page.notes().size(), 5);
}

TEST_F(AccountPagesTest, PremiumDialogWithoutDataPricesNothingAndPaysNothing) {
    PremiumDialogState dialog(context.appData(), context.api(), services.all());
    // The four pills are there without any plan data; just their prices are replaced by a text.
    ASSERT_EQ(dialog.pills().size(), 4);
    for (const QVariant& pill : dialog.pills())
        EXPECT_EQ(pill.toMap().value("price"), QStringLiteral("暂无定价"));
    EXPECT_EQ(dialog.pills().at(1).toMap().value("title"), QStringLiteral("周卡"));
    EXPECT_TRUE(dialog.methods().isEmpty());
    EXPECT_EQ(dialog.selectedPlan(), 0);
    // With four pills the positions run from 0 to 3, so 7 is out of range and the earlier choice
    // stays.
    dialog.selectPlan(7);
    EXPECT_EQ(dialog.selectedPlan(), 0);
    // There are no methods, so position 0 doesn't exist either: no order starts and the buttons
    // stay usable.
    dialog.pay(0);
    EXPECT_FALSE(dialog.isPaying());
    // A method without a usable id is ignored silently.
    test::wait(dialog.handlePay(Json::parse(R"({"id": "card", "name": "x"})")));
    EXPECT_FALSE(dialog.isPaying());
    // Covers the whole test: neither the missing method nor the unusable id has told the user
    // anything.
    EXPECT_TRUE(services.notices.all().isEmpty());
}

TEST(SupportChatEntry, UserRecords) {
    // A fixed time makes the guest's id predictable: it becomes "guest-1700000000123".
    const qint64 ms = 1700000000123;
    // What the user typed is trimmed and then serves for all three values of the record.
    EXPECT_EQ(SupportChatEntry::fromField(QStringLiteral("  a@b.test "), ms),
              SupportChatEntry::buildUser(QStringLiteral("a@b.test"), QStringLiteral("a@b.test"),
                                          QStringLiteral("a@b.test")));
    // A field with nothing but spaces counts as empty. The record then has no first value at all
    // (nullopt), unlike the last case of the table below, where an empty address from the user
    // info is kept as an empty string.
    EXPECT_EQ(SupportChatEntry::fromField(QStringLiteral("   "), ms),
              SupportChatEntry::buildUser(std::nullopt, QStringLiteral("guest-1700000000123"),
                                          QStringLiteral("Guest")));

    struct Case {
        const char* userInfo; // null: no user info
        ChatUserRecord record;
    };
    const QString guest = QStringLiteral("guest@solvane.test");
    // The name is chosen in the order "name", "username", "Guest". A missing user info and a null
    // address both fall back to the guest address. An empty address doesn't: it is kept, and the
    // id is made from the time instead.
    const std::vector<Case> cases = {
        {nullptr, SupportChatEntry::buildUser(guest, guest, QStringLiteral("Guest"))},
        {R"({"email": "u@b.test", "name": "小明", "username": "ming"})",
         SupportChatEntry::buildUser(QStringLiteral("u@b.test"), QStringLiteral("u@b.test"),
                                     QStringLiteral("小明"))},
        {R"({"email": "u@b.test", "username": "ming"})",
         SupportChatEntry::buildUser(QStringLiteral("u@b.test"), QStringLiteral("u@b.test"),
                                     QStringLiteral("ming"))},
        {R"({"email": null})", SupportChatEntry::buildUser(guest, guest, QStringLiteral("Guest"))},
        {R"({"email": ""})", SupportChatEntry::buildUser(QString(""), QStringLiteral("guest-1700000000123"),
                                                         QStringLiteral("Guest"))},
    };
    for (const auto& c : cases) {
        // An empty map alone couldn't tell "no user info" from "user info without fields", so the
        // call passes that as a separate flag.
        const QVariantMap map =
            c.userInfo ? QJsonDocument::fromJson(c.userInfo).object().toVariantMap() : QVariantMap();
        EXPECT_EQ(SupportChatEntry::fromUserInfo(map, c.userInfo != nullptr, guest, ms), c.record)
            << (c.userInfo ? c.userInfo : "none");
    }

    Settings settings = Settings::defaults();
    settings.chatBaseUrl = QStringLiteral("https://chat.example.test");
    settings.chatInboxToken = QStringLiteral("abcdefghijklmnopqrstuvwx");
    EXPECT_TRUE(SupportChatEntry::settingsPresent(settings));
    // Template text in place of a real token counts as not configured, even with a proper base
    // address.
    settings.chatInboxToken = QStringLiteral("your-inbox-token");
    EXPECT_FALSE(SupportChatEntry::settingsPresent(settings));
}

TEST_F(AccountPagesTest, MissingChatSettingsShowTheirSnackBarAndOpenNothing) {
    Settings settings = Settings::defaults();
    settings.chatBaseUrl = QStringLiteral("https://your-chat.example");
    QObject page;
    bool opened = false;
    // Takes the place of the chat page and just notes that it was asked for. The opener is set for
    // the whole process, not for one page.
    SupportChatEntry::setPageOpener([&opened](ChatUserRecord, QString, QString, QString) -> QCoro::Task<> {
        opened = true;
        co_return;
    });
    // The template address in the settings has to stop open() before it reaches the opener.
    test::wait(SupportChatEntry::open(settings, services.all(), &page, SupportChatEntry::fromField({}, 1)));
    EXPECT_EQ(services.notifier.text(), QStringLiteral("Chat 配置缺失"));
    EXPECT_FALSE(opened);

    // With both settings filled in, the same call has to get through to the opener, which shows
    // that the refusal above came from the settings.
    settings.chatBaseUrl = QStringLiteral("https://chat.example.test");
    settings.chatInboxToken = QStringLiteral("abcdefghijklmnopqrstuvwx");
    ChatUserRecord seen;
    QString title;
    // Keeps the record and the title, so the test can see what open() hands to the page.
    SupportChatEntry::setPageOpener([&](ChatUserRecord user, QString, QString, QString t) -> QCoro::Task<> {
        seen = user;
        title = t;
        co_return;
    });
    test::wait(SupportChatEntry::open(settings, services.all(), &page,
                                      SupportChatEntry::fromField(QStringLiteral("me"), 1)));
    EXPECT_EQ(seen.identifier, QStringLiteral("me"));
    EXPECT_EQ(title, QStringLiteral("在线客服"));
    // The opener holds references to seen and title, which end with this test. Left in place, a
    // later call would write to variables that are gone.
    SupportChatEntry::setPageOpener({});
}

TEST(LegalDocuments, TitlesFirstLinesHeadingsAndIndentedParagraphs) {
    struct Case {
        LegalDocument document;
        const char* title;
        const char* firstLine;
        QStringList headings;
    };
    const std::vector<Case> cases = {
        {termsOfService(),
         "服务条款",
         "SolvaneVPN 服务条款（精简版）",
         {"1. 服务概述", "2. 使用许可与限制", "3. 账户与订阅责任", "4. 服务变更与中断", "5. 免责声明",
          "6. 用户义务", "7. 隐私与数据保护", "8. 条款更新", "9. 适用法律与争议解决", "10. 联系我们"}},
        {privacyPolicy(),
         "隐私协议",
         "SolvaneVPN 隐私协议",
         {"1. 隐私政策概述", "2. 我们收集的信息", "2.1 账号信息", "2.2 自动收集的信息",
          "2.3 我们不收集、不存储的信息", "3. 我们如何使用信息", "4. 信息的存储与保留", "5. 信息的共享与披露",
          "6. 信息安全", "7. 第三方服务", "8. 未成年用户", "9. 本协议的变更", "10. 联系我们"}},
    };
    // Two full-width spaces, the usual indent of a Chinese paragraph. The documents use it to set
    // body text apart from headings.
    const QString indent = QStringLiteral("\u3000\u3000");
    for (const auto& c : cases) {
        EXPECT_EQ(c.document.title, QString::fromUtf8(c.title));
        const QStringList lines = c.document.text.split(QLatin1Char('\n'));
        // Has to hold before first() and last() are used, and shows that there is more than a
        // title.
        ASSERT_GT(lines.size(), 3);
        EXPECT_EQ(lines.first(), QString::fromUtf8(c.firstLine));
        QStringList headings;
        // The first line is the document's own heading, checked above, so the walk starts at the
        // second.
        for (const QString& line : lines.mid(1)) {
            if (line.isEmpty())
                continue;
            // An indented line has to hold text after its two indent characters. Other lines that
            // aren't empty are collected as headings, so a paragraph that lost its indent turns up
            // in that list and fails the comparison.
            if (line.startsWith(indent))
                EXPECT_FALSE(line.mid(2).trimmed().isEmpty());
            else
                headings << line;
        }
        EXPECT_EQ(headings, c.headings) << c.title;
        // The text ends with a line break or with a paragraph, so no heading is left without text
        // below it.
        EXPECT_TRUE(lines.last().isEmpty() || lines.last().startsWith(indent));
        EXPECT_TRUE(c.document.text.contains(QStringLiteral("SolvaneVPN")));
    }
}

TEST(LegalDocuments, InEnglishTheSameDocumentsWithTheSameNumberedSections) {
    QTranslator english;
    ASSERT_TRUE(english.load(QStringLiteral(":/i18n/solvane_en.qm")));
    // The documents in the table below are built while this translator is installed, as their
    // English titles are expected from it. Loading is checked first, since without the catalogue
    // the titles could not be right.
    QCoreApplication::installTranslator(&english);
    const struct {
        LegalDocument chinese;
        LegalDocument english;
        const char* title;
        const char* firstLine;
    } cases[] = {
        {termsOfService(UiLanguage::Chinese), termsOfService(UiLanguage::English), "Terms of Service",
         "SolvaneVPN Terms of Service (short version)"},
        {privacyPolicy(UiLanguage::Chinese), privacyPolicy(UiLanguage::English), "Privacy Policy",
         "SolvaneVPN Privacy Policy"},
    };
    // Removed as soon as the table is built, so that the tests after this one see the Chinese
    // texts again. The documents in the table keep the text they were made with.
    QCoreApplication::removeTranslator(&english);
    // A section's number opens its heading line, in both languages.
    const QRegularExpression number(QStringLiteral("^(\\d+(\\.\\d+)?)\\. "));
    // Collects the section numbers in the order of the text: "10. 联系我们" adds "10". Paragraph lines
    // that don't begin with a number are passed over.
    auto numbers = [&number](const QString& text) {
        QStringList found;
        for (const QString& line : text.split(QLatin1Char('\n')))
            if (const QRegularExpressionMatch match = number.match(line); match.hasMatch())
                found << match.captured(1);
        return found;
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.english.title, QString::fromUtf8(c.title));
        // The line break belongs to the comparison, so the whole first line has to match and not
        // just its beginning.
        EXPECT_TRUE(c.english.text.startsWith(QString::fromUtf8(c.firstLine) + QLatin1Char('\n')));
        // The range covers the common Chinese characters, so a single paragraph left untranslated
        // fails here.
        EXPECT_FALSE(c.english.text.contains(QRegularExpression(QStringLiteral("[\\x{4E00}-\\x{9FFF}]"))));
        EXPECT_EQ(numbers(c.english.text), numbers(c.chinese.text)) << c.title;
        // Two empty lists would be equal as well; this makes sure the comparison above had
        // sections to compare.
        EXPECT_GE(numbers(c.english.text).size(), 10);
    }
}

TEST(DocSheet, ShowCompletesWhenClosed) {
    DocSheetState sheet;
    // show() opens the sheet at once and returns a task that is still running, so the task is kept
    // and waited for after the close.
    auto shown = sheet.show(QStringLiteral("服务条款"), QStringLiteral("text"));
    EXPECT_TRUE(sheet.isOpen());
    EXPECT_EQ(sheet.title(), QStringLiteral("服务条款"));
    sheet.close();
    EXPECT_FALSE(sheet.isOpen());
    // Waiting before close() would not end, as closing is what completes the task.
    test::wait(std::move(shown));
}

TEST(AccountLinks, ALinkWithoutASchemeIsMadeAbsoluteAgainstTheOperatorsSite) {
    struct Case {
        const char* link;
        const char* site;
        const char* absolute;
    };
    const std::vector<Case> cases = {
        {"https://pay.example.com/buy", "https://solvane.example/", "https://pay.example.com/buy"},
        {" /shop?plan=week ", "https://solvane.example/home/", "https://solvane.example/shop?plan=week"},
        {"./buy", "https://solvane.example/home/", "https://solvane.example/home/buy"},
        {"/shop", "solvane.example", "https://solvane.example/shop"},
        {"/shop", "http://127.0.0.2:8080/", "http://127.0.0.2:8080/shop"},
        {"/shop", "", "/shop"},
        {"//cdn.example.com/pay", "http://solvane.example/", "http://cdn.example.com/pay"},
        {"www.solvane.example/buy", "", "https://www.solvane.example/buy"},
        {"shop.solvane.example:8443/buy", "", "https://shop.solvane.example:8443/buy"},
        {"solvane.example", "", "https://solvane.example"},
        {"mailto:help@solvane.example", "", "mailto:help@solvane.example"},
        {"", "https://solvane.example/", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AccountLinks::absoluteLink(QString::fromUtf8(c.link), QString::fromUtf8(c.site)),
                  QString::fromUtf8(c.absolute))
            << c.link << " against " << c.site;
}

TEST(GlobalSites, FiveSectionsAndUnopenableLinks) {
    Services services;
    QStringList urls;
    // Numbered from 1, so the entry at position 14 is site15. That shows below which address a
    // site was paired with.
    for (int i = 1; i <= 18; ++i)
        urls << QStringLiteral("https://site%1.example/").arg(i);
    GlobalSitesPageState page(urls, services.all());
    QStringList categories;
    QList<int> counts;
    for (const QVariant& section : page.sections()) {
        categories << section.toMap().value("category").toString();
        counts << section.toMap().value("sites").toList().size();
    }
    EXPECT_EQ(categories, (QStringList{"社交", "流媒体", "搜索", "AI", "开发"}));
    // The sites are paired with the addresses by position: 5 + 6 + 2 + 3 + 2 = 18, one for each
    // address.
    EXPECT_EQ(counts, (QList<int>{5, 6, 2, 3, 2}));
    const auto sites = GlobalSitesPageState::sites(urls);
    // Position 14 is the second site of the fourth section, which begins after 5 + 6 + 2 = 13
    // others.
    EXPECT_EQ(sites.at(14).name, QStringLiteral("Claude"));
    EXPECT_EQ(sites.at(14).url, QStringLiteral("https://site15.example/"));
    EXPECT_EQ(sites.at(14).status, QStringLiteral("稳定"));

    // Neither another scheme nor text that is no link may be handed to the system.
    page.open(QStringLiteral("ftp://files.example/"));
    page.open(QStringLiteral("not a link"));
    EXPECT_TRUE(services.links.opened().isEmpty());
    // The notifier holds just the latest text, so the log is needed to see that both attempts were
    // answered.
    EXPECT_EQ(services.notices.all().size(), 2);
    EXPECT_EQ(services.notifier.text(), QStringLiteral("无法打开链接"));
    page.open(QStringLiteral("https://site1.example/"));
    EXPECT_EQ(services.links.opened(), (QList<QUrl>{QUrl(QStringLiteral("https://site1.example/"))}));

    // The page pairs addresses with sites by position, so the default list needs exactly as many
    // entries as the page has sites.
    EXPECT_EQ(Settings::defaults().globalSiteUrls.size(), 18);
    for (const QString& url : Settings::defaults().globalSiteUrls)
        EXPECT_TRUE(url.startsWith(QStringLiteral("https://"))) << url.toStdString();
}

TEST_F(AccountPagesTest, MessageChoiceOfLoginAndRegister) {
    struct Case {
        // An exception_ptr lets one table hold exceptions of unrelated types, without throwing
        // them here.
        std::exception_ptr error;
        const char* message; // null: the network diagnostic text
    };
    // A message from the service is shown as it came, whether in a business error or in the body
    // of a failed HTTP answer. An unavailable service has a fixed text, and the exception's own
    // "x" stays hidden. An HTTP failure with a null message is treated like an unknown exception
    // such as "boom" and gets the network diagnostic.
    const std::vector<Case> cases = {
        {std::make_exception_ptr(ApiBusinessException(QStringLiteral("邮箱或密码错误"), 401)),
         "邮箱或密码错误"},
        {std::make_exception_ptr(ServiceUnavailableException(QStringLiteral("x"))),
         "服务暂时不可用，请稍后重试"},
        {std::make_exception_ptr(ProxyHttpException(500, Json::parse(R"({"message": "维护中"})"))), "维护中"},
        {std::make_exception_ptr(ProxyHttpException(500, Json::parse(R"({"message": null})"))), nullptr},
        {std::make_exception_ptr(std::runtime_error("boom")), nullptr},
    };
    for (const auto& c : cases) {
        const QString text = test::wait(authFailureText(c.error, context));
        if (c.message)
            EXPECT_EQ(text, QString::fromUtf8(c.message));
        else
            EXPECT_TRUE(text.startsWith(QStringLiteral("网络异常："))) << text.toStdString();
    }
}

TEST_F(AccountPagesTest, RegisterInputTestsNeverStartLoading) {
    RegisterPageState page(context, services.all());
    struct Case {
        const char* email;
        const char* password;
        const char* confirmation;
        const char* toast;
    };
    // Missing input is tested before the confirmation: in the third case password and confirmation
    // agree, both empty, and the text still asks for input. The address is trimmed first, so three
    // spaces count as empty. The passwords are compared exactly, so "secret" and "secret " differ.
    const std::vector<Case> cases = {
        {"", "secret", "secret", "请输入邮箱/用户名与密码"},
        {"   ", "secret", "secret", "请输入邮箱/用户名与密码"},
        {"a@b.test", "", "", "请输入邮箱/用户名与密码"},
        {"a@b.test", "secret", "", "两次输入的密码不一致"},
        {"a@b.test", "secret", "secret ", "两次输入的密码不一致"},
    };
    // One page serves for the whole table, so each round sets all three fields and nothing is left
    // from the round before.
    for (const auto& c : cases) {
        page.setEmail(QString::fromUtf8(c.email));
        page.setPassword(QString::fromUtf8(c.password));
        page.setConfirmation(QString::fromUtf8(c.confirmation));
        test::wait(page.onRegister());
        EXPECT_EQ(services.notifier.text(), QString::fromUtf8(c.toast)) << c.email << "/" << c.confirmation;
        // A refused form must leave the button usable, as there is no request whose end could
        // release it.
        EXPECT_FALSE(page.isLoading());
    }
}

TEST_F(AccountPagesTest, LoginFieldsStartFromTheRememberedCredentialsElseTheRoutersUsername) {
    {
        // The store is still empty here, so the router's username is used and the password stays
        // blank.
        LoginPageState page(context, services.all(), QStringLiteral("router@b.test"));
        test::wait(page.start());
        EXPECT_EQ(page.username(), QStringLiteral("router@b.test"));
        EXPECT_EQ(page.password(), QString());
    }
    {
        LoginPageState page(context, services.all(), QString());
        test::wait(page.start());
        EXPECT_EQ(page.username(), QString());
        EXPECT_EQ(page.password(), QString());
    }
    // Saved through the handle the fixture shares with the context. The spaces around the password
    // are part of it and have to come back unchanged.
    test::wait(SecureCredsStore(*secrets).save(QStringLiteral("me@b.test"), QStringLiteral(" pass ")));
    // The router passes the same username as in the first block, but now the store has an entry
    // and that one wins.
    LoginPageState page(context, services.all(), QStringLiteral("router@b.test"));
    test::wait(page.start());
    EXPECT_EQ(page.username(), QStringLiteral("me@b.test"));
    EXPECT_EQ(page.password(), QStringLiteral(" pass "));

    // Typed before the store answered (the system keychain answers later): the typed text stays.
    LoginPageState typed(context, services.all(), QStringLiteral("router@b.test"));
    // Set before start(), which is where the page reads the store; the credentials saved above are
    // still in it.
    typed.setUsername(QStringLiteral("typed@b.test"));
    test::wait(typed.start());
    EXPECT_EQ(typed.username(), QStringLiteral("typed@b.test"));
    EXPECT_EQ(typed.password(), QString());
}
