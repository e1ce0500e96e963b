#pragma once
// A post office kept in a folder, so that what one process sends another
// reads: the folder holds a file "postoffice" and one mailbox folder per
// address under "mail/", each message a file of its own.
#include <string>

#include "standin_vim/post_office.h"

namespace standin_vim {

// When the native folder is a post office: the user's mailbox (the user's
// name is its address) loaded into the post office's messages; false when it
// is no post office folder.
bool OpenFolderPostOffice(PostOffice& office, const std::string& folder, const std::string& user);
// A sent message into each recipient's mailbox (made on first mail).
void DeliverToFolder(const PostOffice& office, const Message& message);
// A message of the user's mailbox marked read in its file.
void MarkReadInFolder(const PostOffice& office, const Message& message);

// The text form of a message file, and back; false when the text is no
// whole message (bounded by what is there).
std::string FormatMessageFile(const Message& message);
bool ParseMessageFile(const std::string& text, Message& out);

}  // namespace standin_vim
