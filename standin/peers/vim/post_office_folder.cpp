/*
 * Keeps mailboxes as folders of numbered text files, so that separate processes can exchange mail.
 * Opening a post office loads the user's mailbox into memory, delivery writes a new file into each
 * recipient's mailbox, and marking as read rewrites the file a message came from. Names pass
 * through the same cleaning on delivery and on opening, so both sides arrive at the same folder.
 * Messages are written whole under a temporary name, and a file that does not parse completely is
 * skipped on loading.
 */
#include "post_office_folder.h"

#include "mailbridge/vim.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace standin_vim {

namespace {

namespace fs = std::filesystem;

constexpr const char* kMagic = "VIMMSG 1";
// A file that claims more items than this is refused before any of them is read.
constexpr size_t kMaxItems = 64;

// An address as a folder name: nothing that leaves the mail folder.
std::string Box(const std::string& address) {
    // Control characters and both slashes become underscores, so "a/b" turns into "a_b". An empty
    // name, "." and ".." get an underscore in front, since they would otherwise name the mail
    // folder itself or its parent.
    std::string out;
    for (unsigned char c : address) out += c < 0x20 || c == '/' || c == '\\' || c == 0x7F ? '_' : static_cast<char>(c);
    if (out.empty() || out == "." || out == "..") out = "_" + out;
    return out;
}

// Header values end at the newline, so a line break inside one would be read as the start of the
// next field.
std::string Line(const std::string& text) {
    std::string out = text;
    std::replace(out.begin(), out.end(), '\n', ' ');
    std::replace(out.begin(), out.end(), '\r', ' ');
    return out;
}

// A file that cannot be opened gives an empty text, which ParseMessageFile then refuses.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Written under a temporary name and renamed: a reader never sees half a message.
bool WriteWhole(const fs::path& path, const std::string& bytes) {
    // The temporary file lies in the same folder, so the rename stays within one file system. Its
    // extension is ".part", which the mailbox scan passes over.
    const fs::path part = path.string() + ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out.flush()) return false;
    }
    std::error_code ec;
    // The rename replaces an existing file. Delivery relies on that, having already created an
    // empty file to claim the number.
    fs::rename(part, path, ec);
    return !ec;
}

}  // namespace

std::string FormatMessageFile(const Message& m) {
    std::string out = std::string(kMagic) + "\nfrom " + Line(m.originator) + "\nsubject " + Line(m.subject) +
                      "\nunread " + (m.unread ? "1" : "0") + "\nitems " + std::to_string(m.items.size()) + "\n";
    // The length goes before the data, so the data may hold newlines and any other bytes. Class 6,
    // type "T", name "n" and data "hi" become "item 6 2 T", a tab, "n", a newline, "hi" and a
    // newline.
    for (const Item& item : m.items)
        out += "item " + std::to_string(item.itemClass) + " " + std::to_string(item.data.size()) + " " +
               Line(item.type) + "\t" + Line(item.name) + "\n" + item.data + "\n";
    return out;
}

bool ParseMessageFile(const std::string& text, Message& out) {
    // Cleared first, so nothing of an earlier message remains. After a false return it may be
    // partly filled.
    out = Message{};
    size_t at = 0;
    auto line = [&](std::string& got) {
        const size_t end = text.find('\n', at);
        // A last line without its newline counts as cut off.
        if (end == std::string::npos) return false;
        got = text.substr(at, end - at);
        at = end + 1;
        return true;
    };
    // Takes the next line only if it starts with the key and one blank; the fields thus have a
    // fixed order. The value may be empty.
    auto field = [&](const char* key, std::string& value) {
        std::string l;
        const std::string prefix = std::string(key) + " ";
        if (!line(l) || l.compare(0, prefix.size(), prefix) != 0) return false;
        value = l.substr(prefix.size());
        return true;
    };
    std::string magic, unread, count;
    if (!line(magic) || magic != kMagic || !field("from", out.originator) || !field("subject", out.subject) ||
        !field("unread", unread) || !field("items", count))
        return false;
    out.unread = unread == "1";
    const unsigned long items = std::strtoul(count.c_str(), nullptr, 10);
    if (items > kMaxItems) return false;
    for (unsigned long i = 0; i < items; ++i) {
        std::string head;
        if (!field("item", head)) return false;
        char* end = nullptr;
        const long cls = std::strtol(head.c_str(), &end, 10);
        // The size is whatever the file says. It is compared with the bytes left before it is
        // added to the position, so a huge number cannot wrap around.
        const unsigned long size = std::strtoul(end, &end, 10);
        if (*end != ' ') return false;
        const std::string rest = end + 1;
        const size_t tab = rest.find('\t');
        // The data is bounded by what the file holds, and ends with its newline.
        if (tab == std::string::npos || size > text.size() - at || at + size >= text.size() || text[at + size] != '\n')
            return false;
        out.items.push_back(
            {static_cast<int32_t>(cls), rest.substr(0, tab), rest.substr(tab + 1), text.substr(at, size)});
        at += size + 1;
    }
    // Bytes after the last item make the file invalid.
    return at == text.size();
}

bool OpenFolderPostOffice(PostOffice& office, const std::string& folder, const std::string& user) {
    std::error_code ec;
    // The marker file decides. Without it the office is left as it was, and the caller can go on
    // with another kind of login.
    if (folder.empty() || !fs::is_regular_file(fs::path(folder) / "postoffice", ec)) return false;
    office.folder = folder;
    office.mailbox = Box(user);
    office.messages.clear();
    // A user without a mailbox folder yet gets an empty list rather than a failure.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(fs::path(folder) / "mail" / office.mailbox, ec))
        if (entry.path().extension() == ".msg") files.push_back(entry.path());
    // In the order they came: their names are their numbers.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        // Compared as numbers, because as text "10" would come before "9".
        return std::atol(a.stem().c_str()) < std::atol(b.stem().c_str());
    });
    // Ids are given anew at each opening and leave no gaps for skipped files. The file name is
    // kept as the lasting link to the message.
    uint32_t id = 1;
    for (const fs::path& file : files) {
        Message m;
        if (!ParseMessageFile(ReadAll(file), m)) continue;  // not a whole message: left for nobody
        m.id = id++;
        m.file = file.filename().string();
        office.messages.push_back(m);
    }
    return true;
}

void DeliverToFolder(const PostOffice& office, const Message& message) {
    if (office.folder.empty()) return;
    Message stored = message;
    // The reader sees the sender's mailbox name as the originator.
    stored.originator = office.mailbox;
    // A sent message carries its subject as a header.
    auto subject = message.headers.find(vim::kAttrSubject);
    // The header's bytes may include a terminator, and the subject ends there.
    if (stored.subject.empty() && subject != message.headers.end())
        stored.subject = subject->second.substr(0, subject->second.find('\0'));
    stored.unread = true;
    const std::string bytes = FormatMessageFile(stored);
    for (const Person& to : message.recipients) {
        const fs::path box = fs::path(office.folder) / "mail" / Box(to.text);
        std::error_code ec;
        fs::create_directories(box, ec);
        // The next number not taken; taken by an exclusive create, so two senders never share one.
        for (long n = 1; n < 1000000; ++n) {
            const fs::path file = box / (std::to_string(n) + ".msg");
            const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
            if (fd < 0) {
                // Only a taken number leads to the next one; any other error gives up on this
                // recipient and goes on to the others.
                if (errno == EEXIST) continue;
                break;
            }
            (void)::close(fd);
            // Takes away the empty file that claimed the number when the message could not be
            // written.
            if (!WriteWhole(file, bytes)) fs::remove(file, ec);
            break;
        }
    }
}

// The whole message is written again, so the caller must have changed its unread flag already.
// Messages that did not come from a file have no name here and are left alone.
void MarkReadInFolder(const PostOffice& office, const Message& message) {
    if (office.folder.empty() || message.file.empty()) return;
    (void)WriteWhole(fs::path(office.folder) / "mail" / office.mailbox / message.file, FormatMessageFile(message));
}

}  // namespace standin_vim
