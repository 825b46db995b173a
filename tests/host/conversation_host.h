// The user's side of the plugin's dialogs when they come as the host's questions: answers
// text questions by their label (the first line of the question), numbered choices by the
// text of the entry to choose, yes/no questions by how the question begins, and the list of
// settings by picking, one at a time, the settings of `picks` by the start of their line
// ("Secure server", or "Secure server?" for its help), then OK (or Cancel unless `ok`);
// anything else keeps the text offered, answers no, confirms OK and reads the message.
// Everything asked is kept as "type first-line" and every message as "title|text".
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "plugin_host.h"

namespace testsupport {

struct ConversationHost {
    std::map<std::string, std::string> fields;   // label -> text typed
    std::map<std::string, std::string> choices;  // label -> entry chosen
    std::set<std::string> yes;       // questions answered yes, by the start of their text
    std::set<std::string> cancel;    // text questions cancelled
    std::vector<std::string> picks;  // settings to change in the list, in this order
    bool ok = true;
    std::vector<std::string> asked;
    std::vector<std::string> messages;

    void AttachTo(PluginHost& host) {
        host.onRequest = [this](const RequestEntry& request, char16_t* buffer) {
            return Answer(request, buffer);
        };
    }
    bool Asked(const std::string& question) const {
        for (const std::string& line : asked) {
            if (line.find(question) != std::string::npos)
                return true;
        }
        return false;
    }

  private:
    int32_t Answer(const RequestEntry& request, char16_t* buffer) {
        std::string first = request.text.substr(0, request.text.find('\n'));
        asked.push_back(std::to_string(request.type) + " " + first);
        switch (request.type) {
            case ShowMessage:
                messages.push_back(request.title + "|" + request.text);
                return 1;
            case AskYesNo:
                for (const std::string& question : yes) {
                    if (first.rfind(question, 0) == 0)
                        return 1;
                }
                return 0;
            case AskOkCancel:
                return ok ? 1 : 0;
            default:
                break;
        }
        if (cancel.count(first) != 0)
            return 0;
        std::string answer;
        if (IsSettingsList(first)) {
            if (picks.empty())
                return ok ? 1 : 0;  // the offered OK, or the list cancelled
            answer = Pick(request.text, picks.front());
            picks.erase(picks.begin());
        } else if (auto field = fields.find(first); field != fields.end()) {
            answer = field->second;
        } else if (auto choice = choices.find(first); choice != choices.end()) {
            answer = Number(request.text, choice->second);
        } else {
            return 1;  // the text as offered
        }
        std::u16string wide = U16(answer);
        if (static_cast<int32_t>(wide.size()) >= request.bufferSize) {
            ADD_FAILURE() << "answer too long for " << first;
            return 0;
        }
        wide.copy(buffer, wide.size());
        buffer[wide.size()] = 0;
        return 1;
    }
    static bool IsSettingsList(const std::string& first) {
        return first.rfind("Enter the numbers of the settings", 0) == 0 ||
               first.rfind("Geben Sie die Nummern", 0) == 0;
    }
    // The number of the setting whose line starts with label, "?" kept.
    static std::string Pick(const std::string& text, std::string label) {
        std::string help;
        if (!label.empty() && label.back() == '?') {
            label.pop_back();
            help = "?";
        }
        for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at)) {
            ++at;
            size_t colon = text.find(": ", at);
            if (colon != std::string::npos && text.compare(colon + 2, label.size(), label) == 0)
                return text.substr(at, colon - at) + help;
        }
        ADD_FAILURE() << "no setting \"" << label << "\" in: " << text;
        return "OK";
    }
    // The number of the line "N: entry" of a numbered choice.
    static std::string Number(const std::string& text, const std::string& entry) {
        size_t at = 0;
        while ((at = text.find('\n', at)) != std::string::npos) {
            ++at;
            size_t colon = text.find(": ", at);
            size_t end = text.find('\n', at);
            if (colon != std::string::npos && text.substr(colon + 2, end - colon - 2) == entry)
                return text.substr(at, colon - at);
        }
        ADD_FAILURE() << "no entry \"" << entry << "\" in: " << text;
        return "";
    }
};

}  // namespace testsupport
