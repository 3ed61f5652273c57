#include "panel/account_page.h"

#include "marrowin/engine_api.h"

namespace {
constexpr char defaultUser[] = "admin";
constexpr char defaultPassword[] = "vorpa";
constexpr int32_t registerAccount = 1;
}  // namespace

AccountPage::AccountPage(QWidget* parent) : QWidget(parent) {}

void AccountPage::addDefaultAccount() {
    MailBox_State(MARROWIN_POP3, registerAccount, defaultUser, const_cast<char*>(defaultPassword));
}
