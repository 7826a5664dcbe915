// What an owner account's e-mail and password must be, for the command line
// and for sign-up alike: nullopt when fine, else the problem in lower case for
// the command line to print (the owner API capitalises it).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vsk::server {

std::optional<std::string> emailProblem(std::string_view email);
std::optional<std::string> passwordProblem(std::string_view password);

}  // namespace vsk::server
