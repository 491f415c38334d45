// The window in its second language, in the real QML against the devstack and the stand-in core: in English
// no screen shows a Chinese text of its own (only what the service sends: location, plan and payment names
// and the announcement), and a language chosen on the account page changes the open screens at once and is
// kept.
#include "window_fixture.h"

#include "infra/preference_store.h"
#include "infra/translations.h"
#include "pages/home_page_state.h"

#include <QAccessible>
#include <QQuickItem>
#include <QRegularExpression>

using namespace solvane;
using namespace solvane::app;

namespace {

bool hasChinese(const QString& text) {
    static const QRegularExpression chinese(
        QStringLiteral("[\\x{3000}-\\x{303F}\\x{4E00}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
    return text.contains(chinese);
}

// What the devstack's account service sends, shown as it comes in either language.
bool fromThePeer(const QString& text) {
    static const QStringList peerTexts = {
        QStringLiteral("香港 01"),
        QStringLiteral("日本 01"),
        QStringLiteral("美国 CDN 01"),
        QStringLiteral("新加坡 CDN 02"),
        QStringLiteral("韩国 CDN 03"),
        QStringLiteral("体验套餐"),
        QStringLiteral("标准套餐"),
        QStringLiteral("支付宝"),
        QStringLiteral("微信支付"),
        QStringLiteral("银联"),
        QStringLiteral("欢迎使用 Solvane"),
        QStringLiteral("这是本地开发环境的公告：所有节点都运行在本机回环地址上。"),
    };
    QString rest = text;
    for (const QString& peer : peerTexts)
        rest.remove(peer);
    return !hasChinese(rest);
}

// Every text a shown item of the window gives a person: its text, its placeholder and its accessible name.
void collectShownTexts(QQuickItem* item, QStringList& texts) {
    if (!item || !item->isVisible() || item->opacity() <= 0)
        return;
    for (const char* property : {"text", "placeholderText", "title", "subtitle"}) {
        const QVariant value = item->property(property);
        if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
            texts.append(value.toString());
    }
    if (QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(item))
        for (const QAccessible::Text role : {QAccessible::Name, QAccessible::Description})
            if (const QString said = accessible->text(role); !said.isEmpty())
                texts.append(said);
    for (QQuickItem* child : item->childItems())
        collectShownTexts(child, texts);
}

class WindowLanguageTest : public test::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        forgetStoredLogin();
        PreferenceStore().remove(LanguagePreference::key());
    }
    void TearDown() override {
        WindowFixture::TearDown();
        PreferenceStore().remove(LanguagePreference::key());
    }

    // The window's own Chinese texts now on screen.
    QStringList chineseOfItsOwn() {
        QStringList texts;
        collectShownTexts(runtime->window()->contentItem(), texts);
        QStringList found;
        for (const QString& text : texts)
            if (!fromThePeer(text) && !found.contains(text))
                found.append(text);
        return found;
    }
    // The screen shows `english` (so its texts were read at all) and no Chinese text of the window's own.
    void expectEnglishOnly(const char* screen, const QString& english) {
        QStringList texts;
        collectShownTexts(runtime->window()->contentItem(), texts);
        EXPECT_TRUE(texts.contains(english))
            << screen << ": " << texts.join(QStringLiteral(" | ")).toStdString();
        const QStringList found = chineseOfItsOwn();
        EXPECT_TRUE(found.isEmpty()) << screen << ": " << found.join(QStringLiteral(" | ")).toStdString();
    }
    // A popup's texts are read once its entrance has ended.
    bool popupSettled(const QString& name) {
        return QTest::qWaitFor(
            [&] {
                const QObject* popup = driver().shownPopup(name);
                return popup && popup->property("opacity").toReal() >= 1;
            },
            kPatience);
    }
    void chooseLanguage(int option) {
        click(QStringLiteral("languageBox"));
        click(QStringLiteral("languageOption%1").arg(option));
        ASSERT_TRUE(driver().gone(QStringLiteral("languageOption%1").arg(option)));
    }
};

TEST_F(WindowLanguageTest, InEnglishNoScreenShowsAChineseTextOfItsOwn) {
    PreferenceStore().setString(LanguagePreference::key(), QStringLiteral("en"));
    launch();
    ASSERT_TRUE(at(Navigator::login()));
    ASSERT_NE(item(QStringLiteral("loginButton")), nullptr);
    expectEnglishOnly("login", QStringLiteral("Log in"));
    click(QStringLiteral("toRegisterButton"));
    ASSERT_TRUE(at(Navigator::registration()));
    ASSERT_NE(item(QStringLiteral("registerButton")), nullptr);
    expectEnglishOnly("register", QStringLiteral("Sign up"));
    click(QStringLiteral("toLoginButton"));
    ASSERT_TRUE(at(Navigator::login()));

    loginWith(demoPassword());
    ASSERT_TRUE(at(Navigator::home()));
    settleHome();
    expectEnglishOnly("home", QStringLiteral("Connect"));

    click(QStringLiteral("locationCard"));
    ASSERT_NE(item(QStringLiteral("locationList")), nullptr);
    // The delay tests run while the chooser is open: their rows settle in English too.
    EXPECT_TRUE(QTest::qWaitFor([this] { return chineseOfItsOwn().isEmpty(); }, kPatience))
        << "chooser: " << chineseOfItsOwn().join(QStringLiteral(" | ")).toStdString();
    expectEnglishOnly("chooser", QStringLiteral("Check availability"));
    click(QStringLiteral("chooserBack"));

    click(QStringLiteral("premiumButton"));
    ASSERT_TRUE(QTest::qWaitFor([this] { return shell()->premiumDialog() != nullptr; }, kPatience));
    ASSERT_NE(item(QStringLiteral("planPill0")), nullptr);
    ASSERT_TRUE(popupSettled(QStringLiteral("premiumDialog")));
    expectEnglishOnly("purchase dialog", QStringLiteral("Super fast connections"));
    click(QStringLiteral("premiumClose"));
    ASSERT_TRUE(driver().popupClosed(QStringLiteral("premiumDialog")));

    click(QStringLiteral("navIcon2"));
    ASSERT_NE(item(QStringLiteral("promotionPage")), nullptr);
    expectEnglishOnly("promotion", QStringLiteral("Referrals"));

    click(QStringLiteral("navIcon0"));
    ASSERT_NE(item(QStringLiteral("accountPage")), nullptr);
    expectEnglishOnly("account", QStringLiteral("My Account"));
    click(QStringLiteral("globalSitesRow"));
    ASSERT_NE(item(QStringLiteral("globalSitesList")), nullptr);
    expectEnglishOnly("global sites", QStringLiteral("Popular websites worldwide"));
}

TEST_F(WindowLanguageTest, ALanguageChosenOnTheAccountPageChangesTheOpenScreensAtOnceAndIsKept) {
    launch();
    ASSERT_TRUE(at(Navigator::login()));
    loginWith(demoPassword());
    ASSERT_TRUE(at(Navigator::home()));
    settleHome();
    click(QStringLiteral("navIcon0"));
    ASSERT_NE(item(QStringLiteral("accountPage")), nullptr);
    EXPECT_EQ(text(QStringLiteral("languageRowTitle")), QStringLiteral("语言"));

    chooseLanguage(2);
    EXPECT_EQ(text(QStringLiteral("languageRowTitle")), QStringLiteral("Language"));
    EXPECT_EQ(PreferenceStore().getString(LanguagePreference::key()), QStringLiteral("en"));
    EXPECT_EQ(Translations::instance().current(), UiLanguage::English);
    expectEnglishOnly("account, after the choice", QStringLiteral("My Account"));
    click(QStringLiteral("navIcon1"));
    ASSERT_NE(item(QStringLiteral("connectButton")), nullptr);
    expectEnglishOnly("home, after the choice", QStringLiteral("Connect"));

    click(QStringLiteral("navIcon0"));
    chooseLanguage(1);
    EXPECT_EQ(text(QStringLiteral("languageRowTitle")), QStringLiteral("语言"));
    EXPECT_EQ(PreferenceStore().getString(LanguagePreference::key()), QStringLiteral("zh"));

    // Following the system again: the sandbox's user reads Chinese.
    chooseLanguage(0);
    EXPECT_FALSE(PreferenceStore().contains(LanguagePreference::key()));
    EXPECT_EQ(text(QStringLiteral("languageRowTitle")), QStringLiteral("语言"));
}

} // namespace
