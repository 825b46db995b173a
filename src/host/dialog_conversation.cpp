#include "host/dialog_conversation.h"

#include <span>
#include <string>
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

struct RequestTypeOf {
    int32_t id;
    int32_t requestType;
};

// Which help box a "?" button opens, named by the control it explains; 0: the dialog.
struct HelpSubject {
    int32_t button;
    int32_t subject;
};

struct Plan {
    int32_t dialog;
    std::span<const int32_t> first;  // asked before the question whether to change more
    std::span<const RequestTypeOf> types;
    std::span<const HelpSubject> help;
};

// The password edit follows "Change password...": when the stored password is locked, the
// button comes first and a yes shows the field.
constexpr int32_t kConnectionFirst[] = {kIdPresets, kIdServer, kIdUser, kIdChangePassword,
                                        kIdPassword};
constexpr RequestTypeOf kConnectionTypes[] = {
    {kIdServer, AskUrl}, {kIdUser, AskUserName}, {kIdPassword, AskServerPassword}};
constexpr HelpSubject kConnectionHelp[] = {{kIdUtf8Help, kIdUtf8Urls},
                                           {kIdMultiStepHelp, kIdMultiStepUpload},
                                           {kIdThreeStepHelp, kIdThreeStepUpload},
                                           {kIdDeleteBeforeHelp, kIdDeleteBeforeUpload}};

constexpr int32_t kProxyFirst[] = {kIdProxyAsSystem, kIdProxyServer, kIdProxyUser,
                                   kIdChangePassword, kIdProxyPassword};
constexpr RequestTypeOf kProxyTypes[] = {
    {kIdProxyServer, AskUrl}, {kIdProxyUser, AskUserName}, {kIdProxyPassword, AskProxyPassword}};
constexpr HelpSubject kProxyHelp[] = {{kIdProxyHelp, 0}};

constexpr Plan kPlans[] = {
    {kDialogConnection, kConnectionFirst, kConnectionTypes, kConnectionHelp},
    {kDialogProxy, kProxyFirst, kProxyTypes, kProxyHelp},
};

const Plan kNoPlan{0, {}, {}, {}};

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
int32_t ParseChoice(const char16_t* answer) {
    while (*answer == u' ')
        ++answer;
    int64_t value = 0;
    const char16_t* digits = answer;
    for (; *answer >= u'0' && *answer <= u'9'; ++answer) {
        value = value * 10 + (*answer - u'0');
        if (value > INT32_MAX)
            return -1;
    }
    while (*answer == u' ')
        ++answer;
    return answer == digits || *answer != 0 ? -1 : static_cast<int32_t>(value);
}

class Conversation {
  public:
    Conversation(DialogModel& model, const Plan& plan)
        : model_(model),
          plan_(plan),
          controls_(model.Controls()),
          title_(model.Resource().title != nullptr ? model.Resource().title : u""),
          asked_(controls_.size(), false) {}

    void Run() {
        if (NothingToChange()) {
            AskHost(ShowMessage, title_.c_str(), LabelledLines().c_str(), nullptr, 0);
            Finish(kIdOk);
            return;
        }
        for (int32_t id : plan_.first) {
            size_t index = IndexOf(id);
            if (index == kNone || asked_[index])
                continue;
            if (!Ask(index))
                return Finish(kIdCancel);
            if (model_.Ended())
                return;
        }
        if (AnyLeftToAsk() && YesNo(LoadedString(kStringMoreOptions))) {
            for (size_t index = 0; index < controls_.size(); ++index) {
                if (asked_[index])
                    continue;
                if (!Ask(index))
                    return Finish(kIdCancel);
                if (model_.Ended())
                    return;
            }
        }
        std::u16string apply = LoadedString(kStringApplySettings);
        bool ok = AskHost(AskOkCancel, title_.c_str(), apply.c_str(), nullptr, 0) != 0;
        Finish(ok ? kIdOk : kIdCancel);
    }

  private:
    static constexpr size_t kNone = static_cast<size_t>(-1);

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

    static bool IsQuestion(const DialogControl& control) {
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
                return control.id != kIdOk && control.id != kIdCancel;
            default:
                return false;
        }
    }

    bool NothingToChange() const {
        for (const DialogControl& control : controls_) {
            if (IsQuestion(control))
                return false;
        }
        return true;
    }

    bool AnyLeftToAsk() const {
        for (size_t i = 0; i < controls_.size(); ++i) {
            const DialogControl& control = controls_[i];
            if (!asked_[i] && control.visible && control.enabled && IsQuestion(control))
                return true;
        }
        return false;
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

    std::u16string ButtonQuestion(const DialogControl& button) const {
        for (const HelpSubject& help : plan_.help) {
            if (help.button != button.id)
                continue;
            std::u16string subject = title_;
            size_t index = help.subject != 0 ? IndexOf(help.subject) : kNone;
            if (index != kNone)
                subject = WithoutAccessKeys(controls_[index].text);
            return LoadedString(kStringHelpCaption) + u": " + subject;
        }
        return WithoutAccessKeys(button.text);
    }

    int32_t RequestTypeFor(const DialogControl& edit) const {
        for (const RequestTypeOf& type : plan_.types) {
            if (type.id == edit.id)
                return type.requestType;
        }
        return edit.HasFlag("password") ? AskServerPassword : AskText;
    }

    bool YesNo(const std::u16string& question) {
        return AskHost(AskYesNo, title_.c_str(), question.c_str(), nullptr, 0) != 0;
    }

    // A text question with the field's current text; false when cancelled.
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
        asked_[index] = true;
        const DialogControl& control = controls_[index];
        if (!control.visible || !control.enabled || !IsQuestion(control))
            return true;
        switch (control.kind) {
            case ControlKind::Edit: {
                char16_t answer[kNameLimit + 1];
                if (!AskField(RequestTypeFor(control), LabelBefore(index), control.text, answer))
                    return false;
                if (control.text != answer)
                    model_.UserTypes(control.id, answer);
                return true;
            }
            case ControlKind::CheckBox:
                if (YesNo(WithoutAccessKeys(control.text)) != control.checked)
                    model_.UserClicks(control.id);
                return true;
            case ControlKind::Button:
                if (YesNo(ButtonQuestion(control)))
                    model_.UserClicks(control.id);
                return true;
            case ControlKind::DropDown:
                return AskList(index);
            case ControlKind::Radio:
                return AskRadioGroup(index);
            default:
                return true;
        }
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
        for (const ListEntry& entry : list.entries)
            choices.push_back(entry.text);
        int32_t chosen = -1;
        if (!AskChoice(LabelBefore(index), choices, list.selection, chosen))
            return false;
        // An answer that names no entry leaves the choice as it was.
        if (chosen >= 0 && chosen != list.selection)
            model_.UserChooses(list.id, chosen);
        return true;
    }

    // The radio buttons that follow this one up to the next control that is none.
    bool AskRadioGroup(size_t first) {
        std::vector<size_t> group;
        std::vector<std::u16string> choices;
        int32_t current = -1;
        for (size_t i = first; i < controls_.size() && controls_[i].kind == ControlKind::Radio;
             ++i) {
            asked_[i] = true;
            if (!controls_[i].visible || !controls_[i].enabled)
                continue;
            if (controls_[i].checked)
                current = static_cast<int32_t>(group.size());
            group.push_back(i);
            choices.push_back(WithoutAccessKeys(controls_[i].text));
        }
        int32_t chosen = -1;
        if (!AskChoice(LabelBefore(first), choices, current, chosen))
            return false;
        if (chosen >= 0 && chosen != current)
            model_.UserClicks(controls_[group[static_cast<size_t>(chosen)]].id);
        return true;
    }

    // "Label value" for every field, its label being the one on the same line.
    std::u16string LabelledLines() const {
        std::u16string text;
        for (const DialogControl& field : controls_) {
            if (field.kind != ControlKind::Edit)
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
    std::vector<bool> asked_;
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
