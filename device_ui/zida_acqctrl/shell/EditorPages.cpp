// The recording page set.
#include "shell/EditorPages.h"

#include <algorithm>

bool RecordingEditorPages::called(const std::string& call) const {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

void RecordingEditorPages::routine(const std::string& call) {
    calls.push_back(call);
    if (auto failure = failures_.find(call); failure != failures_.end())
        throw failure->second;
}

bool RecordingEditorPages::validity(const std::string& validation) {
    calls.push_back(validation);
    if (auto failure = failures_.find(validation); failure != failures_.end())
        throw failure->second;
    auto found = answers_.find(validation);
    return found == answers_.end() || found->second;
}
