#pragma once

// The recipients of a share message as the user types them: addresses separated by blanks or
// commas, each checked by a plain e-mail rule before anything is sent.

#include <string>
#include <string_view>
#include <vector>

// The pieces of text between blanks and commas; empty pieces are dropped.
std::vector<std::string> KLShareRecipientsFromText(std::string_view text);

// local@domain.tld: no white space, exactly one "@", a non-empty local part, and a domain of more
// than three characters made of at least two dot-separated labels, none empty, the last of at least
// two characters.
bool KLShareRecipientIsValid(std::string_view address);

// The pieces that are not valid addresses, in order.
std::vector<std::string> KLShareInvalidRecipients(const std::vector<std::string>& recipients);
