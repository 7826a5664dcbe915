// The website's accounts: the two seeded ones, and how a typed login names one.
// The seeded records never change; a display name given through the control API
// is kept by the site beside them.
#pragma once

#include <string>
#include <string_view>

namespace vsk::devsite {

struct Account {
  std::string email;
  std::string userName;
  std::string password;
  std::string name;
  bool pairingOnly = false;  // password login refused: the PC must pair with a code
};

// The account a login names, by e-mail or user name (blanks around it and the
// case of letters do not matter); nullptr when there is none.
const Account* findAccount(std::string_view login);

}  // namespace vsk::devsite
