#include <algorithm>

#include "xbase/engine.h"

namespace xbase {

Engine::~Engine() {
    std::vector<Entry> files = files_;
    Release();
    for (const Entry& e : files) e.file->EngineGone();
}

void Engine::Register(EngineFile* file, bool is_index) {
    if (file == nullptr) return;
    for (const Entry& e : files_)
        if (e.file == file) return;
    files_.push_back({file, is_index});
}

void Engine::Unregister(EngineFile* file) {
    files_.erase(std::remove_if(files_.begin(), files_.end(), [file](const Entry& e) { return e.file == file; }),
                 files_.end());
}

void Engine::Release() {
    // Index files go first: closing a data file detaches the indexes that follow it,
    // and an index closed first has nothing left to write against a closed file.
    for (bool index_pass : {true, false}) {
        std::vector<EngineFile*> closing;
        for (const Entry& e : files_)
            if (e.is_index == index_pass) closing.push_back(e.file);
        for (EngineFile* f : closing) {
            f->Close();
            Unregister(f);  // in case the file did not unregister itself
        }
    }
}

int Engine::UnlockAll() {
    int result = kOk;
    std::vector<Entry> files = files_;
    for (const Entry& e : files) {
        int rc = e.file->Unlock();
        if (rc < 0 && result == kOk) result = rc;
    }
    return Fail(result);
}

int Engine::FlushAll() {
    int result = kOk;
    std::vector<Entry> files = files_;
    for (const Entry& e : files) {
        int rc = e.file->Flush();
        if (rc < 0 && result == kOk) result = rc;
    }
    return Fail(result);
}

}  // namespace xbase
