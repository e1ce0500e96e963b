// Reading list resources: NUL-ended UTF-16 texts up to an empty one.
#include "outside/bedrock/bedrock.h"

// Walks a block of 16-bit text, one entry per call. Opening allocates a cursor over the caller's
// bytes, which are not copied and must outlive it. Each read moves the offset past one terminator,
// and closing frees the cursor alone.
struct CBedrockListFile {
    const unsigned char* data;
    size_t size;
    size_t offset = 0;
    int finished = BEDROCK_LIST_ENTRY;  // the answer every read repeats once the list is over
};

CBedrockListFile* BedrockOpenListFile(const void* data, DWORD size) {
    if (!data) return nullptr;
    return new CBedrockListFile{static_cast<const unsigned char*>(data), size};
}

int BedrockReadListEntry(CBedrockListFile* file, int mode, std::u16string& first, std::u16string& second) {
    first.clear();
    second.clear();
    if (!file) return BEDROCK_LIST_DAMAGED;
    if (file->finished != BEDROCK_LIST_ENTRY) return file->finished;
    std::u16string text;
    for (;;) {
        // Two bytes must remain, so a missing terminator or an odd last byte ends the list as
        // damaged and the partial text is dropped.
        if (file->offset + 2 > file->size) return file->finished = BEDROCK_LIST_DAMAGED;
        // Little-endian whatever the machine.
        char16_t c = static_cast<char16_t>(file->data[file->offset] | (file->data[file->offset + 1] << 8));
        file->offset += 2;
        if (c == 0) break;
        text.push_back(c);
    }
    if (text.empty()) return file->finished = BEDROCK_LIST_END;
    // Outside mode 2 a tab is ordinary text and second stays empty.
    size_t tab = mode == 2 ? text.find(u'\t') : std::u16string::npos;
    if (tab == std::u16string::npos) {
        first = text;
    } else {
        first = text.substr(0, tab);
        second = text.substr(tab + 1);
    }
    return BEDROCK_LIST_ENTRY;
}

void BedrockCloseListFile(CBedrockListFile* file) { delete file; }
