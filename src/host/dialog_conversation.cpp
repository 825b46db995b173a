#include "host/dialog_conversation.h"

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/host_channel.h"
#include "platform/dialog_model.h"
#include "platform/string_resources.h"
#include "resources/dialog_ids.h"
#include "resources/string_ids.h"
#include "util/bounded_text.h"

namespace vodarezazuv {

namespace {

constexpr int32_t kAnswerSize = static_cast<int32_t>(kNameLimit);  // the host's answer field
constexpr size_t kStringBuffer = 1024;
// A host that answers the list of settings with the same unknown text for ever (a script
// gone wrong) must not keep the dialog open for ever.
constexpr int32_t kMaxSummaryRounds = 200;

struct RequestTypeOf {
    int32_t id;
    int32_t requestType;
};

// Which help box a "?" button opens, named by the control it explains.
struct HelpSubject {
    int32_t button;
    int32_t subject;
};

// A button offered among the settings, with a label where its own text says nothing
// (0: its own text), the field it shows once pressed, asked at once (0: none), and the
// list whose chosen entry it acts on (0: none), offered only while an entry after the first
// is chosen.
struct Action {
    int32_t button;
    uint32_t label;
    int32_t shows;
    int32_t actsOn;
};

struct Plan {
    int32_t dialog;
    std::span<const int32_t> first;  // asked before the list of settings
    std::span<const RequestTypeOf> types;
    std::span<const HelpSubject> help;
    std::span<const Action> actions;
    int32_t server;  // the field a preset's pattern is filled into, and the user's (0: none)
    int32_t user;
};

constexpr int32_t kConnectionFirst[] = {kIdPresets, kIdServer, kIdUser, kIdPassword};
constexpr RequestTypeOf kConnectionTypes[] = {
    {kIdServer, AskUrl}, {kIdUser, AskUserName}, {kIdPassword, AskServerPassword}};
constexpr HelpSubject kConnectionHelp[] = {{kIdUtf8Help, kIdUtf8Urls},
                                           {kIdMultiStepHelp, kIdMultiStepUpload},
                                           {kIdThreeStepHelp, kIdThreeStepUpload},
                                           {kIdDeleteBeforeHelp, kIdDeleteBeforeUpload},
                                           {kIdKeepMtimeHelp, kIdKeepMtime}};
constexpr Action kConnectionActions[] = {{kIdChangePassword, 0, kIdPassword, 0},
                                         {kIdEditProxy, kStringEditChosenProxy, 0, kIdProxyList},
                                         {kIdDeleteLastProxy, 0, 0, 0}};

constexpr int32_t kProxyFirst[] = {kIdProxyAsSystem, kIdProxyServer, kIdProxyUser,
                                   kIdProxyPassword};
constexpr RequestTypeOf kProxyTypes[] = {
    {kIdProxyServer, AskUrl}, {kIdProxyUser, AskUserName}, {kIdProxyPassword, AskProxyPassword}};
constexpr HelpSubject kProxyHelp[] = {{kIdProxyHelp, kIdProxyAsSystem}};
constexpr Action kProxyActions[] = {{kIdChangePassword, 0, kIdProxyPassword, 0}};

constexpr Plan kPlans[] = {
    {kDialogConnection, kConnectionFirst, kConnectionTypes, kConnectionHelp, kConnectionActions,
     kIdServer, kIdUser},
    {kDialogProxy, kProxyFirst, kProxyTypes, kProxyHelp, kProxyActions, 0, 0},
};

const Plan kNoPlan{0, {}, {}, {}, {}, 0, 0};

const Plan& PlanFor(int32_t dialog) {
    for (const Plan& plan : kPlans) {
        if (plan.dialog == dialog)
            return plan;
    }
    return kNoPlan;
}

// A control's text as a label: "&" marks the access key and "&&" stands for "&".
std::u16string WithoutAccessKeys(const std::u16string& text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

std::u16string LoadedString(uint32_t id) {
    char16_t text[kStringBuffer];
    LoadStringW(id, text, kStringBuffer);
    return text;
}

std::u16string Number(int32_t value) {
    char16_t text[16];
    FormatWide(text, 16, u"%d", {value});
    return text;
}

// The number the user typed, or -1 for anything else.
int32_t ParseChoice(std::u16string_view answer) {
    while (!answer.empty() && answer.front() == u' ')
        answer.remove_prefix(1);
    while (!answer.empty() && answer.back() == u' ')
        answer.remove_suffix(1);
    if (answer.empty())
        return -1;
    int64_t value = 0;
    for (char16_t c : answer) {
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
        if (value > INT32_MAX)
            return -1;
    }
    return static_cast<int32_t>(value);
}

char16_t FoldAscii(char16_t c) {
    return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c;
}

// Whether answer is word, or its beginning, ignoring the case of ASCII letters.
bool StartsWord(std::u16string_view answer, std::u16string_view word) {
    if (answer.empty() || answer.size() > word.size())
        return false;
    for (size_t i = 0; i < answer.size(); ++i) {
        if (FoldAscii(answer[i]) != FoldAscii(word[i]))
            return false;
    }
    return true;
}

// A list entry without the number it starts with when that is its own index ("1: As in
// ..."), so that a numbered choice does not show it twice.
std::u16string EntryText(const std::u16string& text, int32_t index) {
    std::u16string prefix = Number(index) + u": ";
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

// A label without the colon that ends it, for "label: value".
std::u16string LabelWithoutColon(std::u16string label) {
    while (!label.empty() && (label.back() == u':' || label.back() == u' '))
        label.pop_back();
    return label;
}

// The server a preset's pattern gives for what the user typed in its place: a host (with
// a port and a scheme, if given) takes the place of the pattern's host "server"; anything
// else, a path in particular, is the user's whole address and stays as typed.
std::u16string FilledServer(const std::u16string& pattern, const std::u16string& typed) {
    size_t scheme = pattern.find(u"://");
    size_t hostStart = scheme == std::u16string::npos ? 0 : scheme + 3;
    size_t hostEnd = pattern.find_first_of(u":/", hostStart);
    if (hostEnd == std::u16string::npos)
        hostEnd = pattern.size();
    if (pattern.compare(hostStart, hostEnd - hostStart, u"server") != 0)
        return typed;
    std::u16string front = pattern.substr(0, hostStart);
    std::u16string host = typed;
    if (size_t given = host.find(u"://"); given != std::u16string::npos) {
        front = host.substr(0, given + 3);
        host.erase(0, given + 3);
    }
    if (!host.empty() && host.back() == u'/')
        host.pop_back();
    if (host.empty() || host.find_first_of(u"/ ") != std::u16string::npos)
        return typed;
    std::u16string rest = pattern.substr(hostEnd);
    // A port typed with the host replaces the pattern's.
    if (host.find(u':') != std::u16string::npos && !rest.empty() && rest[0] == u':')
        rest.erase(0, std::min(rest.find(u'/'), rest.size()));
    return front + host + rest;
}

// The server with its path segment "USER" replaced by the user name; "" when it has none.
std::u16string ServerForUser(const std::u16string& server, const std::u16string& user) {
    size_t scheme = server.find(u"://");
    size_t path = server.find(u'/', scheme == std::u16string::npos ? 0 : scheme + 3);
    for (size_t at = path; at != std::u16string::npos; at = server.find(u'/', at + 1)) {
        if (server.compare(at + 1, 4, u"USER") != 0)
            continue;
        size_t after = at + 5;
        if (after == server.size() || server[after] == u'/')
            return server.substr(0, at + 1) + user + server.substr(after);
    }
    return u"";
}

class Conversation {
  public:
    Conversation(DialogModel& model, const Plan& plan)
        : model_(model),
          plan_(plan),
          controls_(model.Controls()),
          title_(model.Resource().title != nullptr ? model.Resource().title : u"") {}

    void Run() {
        if (NothingToChange()) {
            AskHost(ShowMessage, title_.c_str(), LabelledLines().c_str(), nullptr, 0);
            Finish(kIdOk);
            return;
        }
        for (int32_t id : plan_.first) {
            size_t index = IndexOf(id);
            if (index == kNone)
                continue;
            if (!Ask(index))
                return Finish(kIdCancel);
            if (model_.Ended())
                return;
        }
        for (int32_t round = 0; round < kMaxSummaryRounds && !model_.Ended(); ++round) {
            int32_t button = 0;
            if (!AskSummary(button))
                return Finish(kIdCancel);
            if (button != 0)
                return Finish(button);
        }
        Finish(kIdCancel);
    }

  private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

    // One line of the list of settings: the control it changes, or its help button.
    struct Setting {
        size_t index;
        int32_t helpButton;
    };

    size_t IndexOf(int32_t id) const {
        for (size_t i = 0; i < controls_.size(); ++i) {
            if (controls_[i].id == id)
                return i;
        }
        return kNone;
    }

    // Ends the dialog with the button; a dialog that stays open after OK is cancelled.
    void Finish(int32_t button) {
        if (!model_.Ended())
            model_.UserClicks(button);
        if (!model_.Ended())
            model_.UserClicks(kIdCancel);
        if (!model_.Ended())
            model_.End(kDialogCancel);
    }

    const Action* ActionFor(int32_t id) const {
        for (const Action& action : plan_.actions) {
            if (action.button == id)
                return &action;
        }
        return nullptr;
    }

    bool IsSetting(const DialogControl& control) const {
        switch (control.kind) {
            case ControlKind::Edit:
                return !control.HasFlag("readonly");
            case ControlKind::CheckBox:
            case ControlKind::Radio:
                return true;
            case ControlKind::DropDown:
                // A list whose only entry is chosen already offers no choice.
                return control.entries.size() > 1 ||
                       (control.entries.size() == 1 && control.selection != 0);
            case ControlKind::Button:
                return ActionFor(control.id) != nullptr;
            default:
                return false;
        }
    }

    // ">>" edits the chosen proxy definition; the direct connection has none.
    bool HasSomethingToActOn(const DialogControl& control) const {
        const Action* action = ActionFor(control.id);
        if (action == nullptr || action->actsOn == 0)
            return true;
        const DialogControl* list = model_.Find(action->actsOn);
        return list != nullptr && list->selection >= 1;
    }

    bool Reachable(size_t index) const {
        const DialogControl& control = controls_[index];
        return control.visible && control.enabled && IsSetting(control) &&
               HasSomethingToActOn(control);
    }

    bool NothingToChange() const {
        for (size_t i = 0; i < controls_.size(); ++i) {
            if (IsSetting(controls_[i]))
                return false;
        }
        return true;
    }

    // The label of an edit field or list: the label (or radio button, or group box) just
    // before it in the resource.
    std::u16string LabelBefore(size_t index) const {
        if (index == 0)
            return u"";
        const DialogControl& before = controls_[index - 1];
        switch (before.kind) {
            case ControlKind::Label:
            case ControlKind::Radio:
            case ControlKind::GroupBox:
                return WithoutAccessKeys(before.text);
            default:
                return u"";
        }
    }

    int32_t RequestTypeFor(const DialogControl& edit) const {
        for (const RequestTypeOf& type : plan_.types) {
            if (type.id == edit.id)
                return type.requestType;
        }
        return edit.HasFlag("password") ? AskServerPassword : AskText;
    }

    // A text question offering now; false when cancelled.
    bool AskField(int32_t requestType, const std::u16string& question, const std::u16string& now,
                  char16_t (&answer)[kNameLimit + 1]) {
        CopyBoundedW(answer, now.c_str(), kNameLimit);
        int32_t confirmed =
            AskHost(requestType, title_.c_str(), question.c_str(), answer, kAnswerSize);
        answer[kNameLimit] = 0;  // whatever the host wrote, the answer stays terminated
        return confirmed != 0;
    }

    // Asks about control index when the user could act on it now; false when cancelled.
    bool Ask(size_t index) {
        if (!Reachable(index))
            return true;
        const DialogControl& control = controls_[index];
        switch (control.kind) {
            case ControlKind::Edit:
                return AskEdit(index);
            case ControlKind::CheckBox:
                model_.UserClicks(control.id);
                return true;
            case ControlKind::Button:
                return Press(control.id);
            case ControlKind::DropDown:
                return AskList(index);
            case ControlKind::Radio:
                return AskRadioGroup(index);
            default:
                return true;
        }
    }

    bool AskEdit(size_t index) {
        const DialogControl& control = controls_[index];
        char16_t answer[kNameLimit + 1];
        if (!AskField(RequestTypeFor(control), LabelBefore(index), control.text, answer))
            return false;
        std::u16string typed = answer;
        if (control.id == plan_.server && plan_.server != 0)
            typed = FilledServer(control.text, typed);
        if (control.text != typed)
            model_.UserTypes(control.id, typed.c_str());
        if (control.id == plan_.server || control.id == plan_.user)
            FillUserIntoServer();
        return true;
    }

    void FillUserIntoServer() {
        const DialogControl* server = model_.Find(plan_.server);
        const DialogControl* user = model_.Find(plan_.user);
        if (server == nullptr || user == nullptr || user->text.empty())
            return;
        std::u16string filled = ServerForUser(server->text, user->text);
        if (!filled.empty())
            model_.UserTypes(plan_.server, filled.c_str());
    }

    // Presses a button; the field it shows is asked at once.
    bool Press(int32_t id) {
        model_.UserClicks(id);
        const Action* action = ActionFor(id);
        if (action == nullptr || action->shows == 0 || model_.Ended())
            return true;
        size_t shown = IndexOf(action->shows);
        return shown == kNone || Ask(shown);
    }

    // One numbered question: the label, then "N: entry" lines; the answer is the number.
    bool AskChoice(const std::u16string& label, const std::vector<std::u16string>& choices,
                   int32_t current, int32_t& chosen) {
        std::u16string question = label;
        // Appended piece by piece: GCC 12 at -O3 reports a false -Wrestrict for a literal
        // put in front of a temporary string.
        for (size_t i = 0; i < choices.size(); ++i) {
            question += u'\n';
            question += Number(static_cast<int32_t>(i));
            question += u": ";
            question += choices[i];
        }
        char16_t answer[kNameLimit + 1];
        if (!AskField(AskText, question, current >= 0 ? Number(current) : u"", answer))
            return false;
        chosen = ParseChoice(answer);
        if (chosen >= static_cast<int32_t>(choices.size()))
            chosen = -1;
        return true;
    }

    bool AskList(size_t index) {
        const DialogControl& list = controls_[index];
        std::vector<std::u16string> choices;
        for (size_t i = 0; i < list.entries.size(); ++i)
            choices.push_back(EntryText(list.entries[i].text, static_cast<int32_t>(i)));
        int32_t chosen = -1;
        if (!AskChoice(LabelBefore(index), choices, list.selection, chosen))
            return false;
        // An answer that names no entry leaves the choice as it was.
        if (chosen >= 0 && chosen != list.selection)
            model_.UserChooses(list.id, chosen);
        return true;
    }

    // The radio buttons of the group that begins at first, those the user can reach.
    std::vector<size_t> RadioGroup(size_t first) const {
        std::vector<size_t> group;
        for (size_t i = first; i < controls_.size() && controls_[i].kind == ControlKind::Radio;
             ++i) {
            if (controls_[i].visible && controls_[i].enabled)
                group.push_back(i);
        }
        return group;
    }

    bool AskRadioGroup(size_t first) {
        std::vector<size_t> group = RadioGroup(first);
        std::vector<std::u16string> choices;
        int32_t current = -1;
        for (size_t i : group) {
            if (controls_[i].checked)
                current = static_cast<int32_t>(choices.size());
            choices.push_back(WithoutAccessKeys(controls_[i].text));
        }
        int32_t chosen = -1;
        if (!AskChoice(LabelBefore(first), choices, current, chosen))
            return false;
        if (chosen >= 0 && chosen != current)
            model_.UserClicks(controls_[group[static_cast<size_t>(chosen)]].id);
        return true;
    }

    int32_t HelpButtonFor(int32_t id) const {
        for (const HelpSubject& help : plan_.help) {
            if (help.subject != id)
                continue;
            const DialogControl* button = model_.Find(help.button);
            if (button != nullptr && button->visible && button->enabled)
                return help.button;
        }
        return 0;
    }

    // Every setting the user can reach now, in tab order; a radio group is one setting.
    std::vector<Setting> Settings() const {
        std::vector<Setting> settings;
        for (size_t i = 0; i < controls_.size(); ++i) {
            bool laterRadio = controls_[i].kind == ControlKind::Radio && i > 0 &&
                              controls_[i - 1].kind == ControlKind::Radio;
            if (laterRadio || !Reachable(i))
                continue;
            settings.push_back({i, HelpButtonFor(controls_[i].id)});
        }
        return settings;
    }

    std::u16string ValueOf(size_t index) const {
        const DialogControl& control = controls_[index];
        switch (control.kind) {
            case ControlKind::Edit:
                if (control.text.empty())
                    return LoadedString(kStringNoValue);
                return control.HasFlag("password") ? LoadedString(kStringPasswordSet)
                                                   : control.text;
            case ControlKind::CheckBox:
                return LoadedString(control.checked ? kStringOn : kStringOff);
            case ControlKind::DropDown: {
                int32_t chosen = control.selection;
                if (chosen < 0 || control.entries[static_cast<size_t>(chosen)].text.empty())
                    return LoadedString(kStringNoValue);
                return EntryText(control.entries[static_cast<size_t>(chosen)].text, chosen);
            }
            case ControlKind::Radio:
                for (size_t i : RadioGroup(index)) {
                    if (controls_[i].checked)
                        return LabelWithoutColon(WithoutAccessKeys(controls_[i].text));
                }
                return LoadedString(kStringNoValue);
            default:
                return u"";
        }
    }

    // "label: value", the label being the control's own text where it has one.
    std::u16string SettingLine(size_t index) const {
        const DialogControl& control = controls_[index];
        if (control.kind == ControlKind::Button) {
            const Action* action = ActionFor(control.id);
            return action->label != 0 ? LoadedString(action->label)
                                      : WithoutAccessKeys(control.text);
        }
        std::u16string label = control.kind == ControlKind::CheckBox
                                   ? WithoutAccessKeys(control.text)
                                   : LabelWithoutColon(LabelBefore(index));
        return label.empty() ? ValueOf(index) : label + u": " + ValueOf(index);
    }

    // Asks the list of settings and acts on the answer; false when cancelled, button the
    // button that ends the dialog when the answer names one.
    bool AskSummary(int32_t& button) {
        std::vector<Setting> settings = Settings();
        std::u16string question = LoadedString(kStringSettingsToChange);
        for (size_t i = 0; i < settings.size(); ++i) {
            // Piece by piece: GCC 12 at -O3 reports a false -Wrestrict for a literal before a
            // temporary string.
            question += u"\n";
            question += Number(static_cast<int32_t>(i + 1));
            question += u": ";
            question += SettingLine(settings[i].index);
            if (settings[i].helpButton != 0)
                question += u" (?)";
        }
        std::u16string ok = WithoutAccessKeys(Text(kIdOk));
        char16_t answer[kNameLimit + 1];
        if (!AskField(AskText, question, ok, answer))
            return false;
        std::u16string_view typed = Trimmed(answer);
        bool isOk = typed.empty() || StartsWord(typed, ok);
        bool isCancel = StartsWord(typed, WithoutAccessKeys(Text(kIdCancel)));
        if (isOk != isCancel) {
            button = isOk ? kIdOk : kIdCancel;
            return true;
        }
        std::vector<Setting> picked;
        if (!Picks(typed, settings, picked))
            return true;  // the list again: nothing changed
        for (const Setting& setting : picked) {
            bool acted = setting.helpButton != 0 ? model_.UserClicks(setting.helpButton)
                                                 : Ask(setting.index);
            if (!acted)
                return false;
            if (model_.Ended())
                return true;
        }
        return true;
    }

    std::u16string Text(int32_t id) const {
        const DialogControl* control = model_.Find(id);
        return control != nullptr ? control->text : u"";
    }

    static std::u16string_view Trimmed(std::u16string_view text) {
        while (!text.empty() && text.front() == u' ')
            text.remove_prefix(1);
        while (!text.empty() && text.back() == u' ')
            text.remove_suffix(1);
        return text;
    }

    // The settings the answer names, "3 5?" or "3,5?": false unless every word is one.
    static bool Picks(std::u16string_view answer, const std::vector<Setting>& settings,
                      std::vector<Setting>& picked) {
        size_t at = 0;
        while (at < answer.size()) {
            size_t end = answer.find_first_of(u" ,", at);
            if (end == std::u16string_view::npos)
                end = answer.size();
            std::u16string_view word = answer.substr(at, end - at);
            at = end + 1;
            if (word.empty())
                continue;
            bool help = word.back() == u'?';
            if (help)
                word.remove_suffix(1);
            int32_t number = ParseChoice(word);
            if (number < 1 || number > static_cast<int32_t>(settings.size()))
                return false;
            Setting setting = settings[static_cast<size_t>(number - 1)];
            if (help && setting.helpButton == 0)
                return false;
            if (!help)
                setting.helpButton = 0;
            picked.push_back(setting);
        }
        return !picked.empty();
    }

    // "Label value" for every field, its label being the one on the same line.
    std::u16string LabelledLines() const {
        std::u16string text;
        for (const DialogControl& field : controls_) {
            // A hidden field is no part of what the dialog shows (a quota nobody told).
            if (field.kind != ControlKind::Edit || !field.visible)
                continue;
            std::u16string label;
            for (const DialogControl& other : controls_) {
                if (other.kind == ControlKind::Label && other.resource->y == field.resource->y) {
                    label = WithoutAccessKeys(other.text);
                    break;
                }
            }
            if (!text.empty())
                text += u"\n";
            text += label.empty() ? field.text : label + u" " + field.text;
        }
        return text;
    }

    DialogModel& model_;
    const Plan& plan_;
    const std::vector<DialogControl>& controls_;
    std::u16string title_;
};

}  // namespace

int32_t RunDialogConversation(int32_t resourceId, DialogProcedure procedure, void* param) {
    const DialogResource* resource = FindDialogResource(resourceId);
    if (resource == nullptr || Host().request == nullptr)
        return kDialogUnavailable;
    DialogModel model(*resource, procedure, param);
    model.Open();
    if (!model.Ended())
        Conversation(model, PlanFor(resourceId)).Run();
    return model.Ended() ? model.Result() : kDialogCancel;
}

}  // namespace vodarezazuv
