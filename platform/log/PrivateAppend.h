#pragma once
// Opening a file that this program appends to and that sits where others may write (the start
// folder, a folder named in the environment): the run log and the ODBC trace. A name planted
// there beforehand must not steer the program's entries into another file.

#include <string>

struct PrivateAppend {
    int fd = -1;  // open for appending, close-on-exec; -1 when the file was not opened
    // Set when the file was refused because of what stands at the name (a symbolic link, a
    // hard-linked file, a device or pipe, a file of another user), not when it simply could not be
    // opened (a missing folder, no rights): the first deserves a word to the user, the second the
    // silence the run log keeps.
    std::string refusal;
};

// Opens path for appending without following a symbolic link in its last part, and keeps the file
// only when it is a regular file of this user with a single name. A new file is made readable by
// this user alone (0600), and an existing one this user owns loses any rights of others, since
// its entries name the servers and logins used.
PrivateAppend OpenPrivateAppend(const std::string& path);
