// The rows that tie a key of the settings file to a field and a control: a row whose control
// the dialog lacks, or whose control is of the wrong kind, would show and save nothing.
#include "settings/setting_table.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "resources/dialog_ids.h"
#include "resources/resource_table.h"

namespace vodarezazuv {
namespace {

const DialogControlResource* FindControl(const ResourceTables& tables, int32_t id) {
    for (size_t d = 0; d < tables.dialogCount; ++d) {
        const DialogResource& dialog = tables.dialogs[d];
        if (dialog.id != kDialogConnection)
            continue;
        for (size_t c = 0; c < dialog.controlCount; ++c) {
            if (dialog.controls[c].id == id)
                return &dialog.controls[c];
        }
    }
    return nullptr;
}

TEST(SettingTableTest, EveryRowHasItsOwnKeyAndAControlOfItsKindInEveryLanguage) {
    std::set<std::u16string_view> keys;
    std::set<int32_t> controls;
    for (const ConnectionSettingRow& row : kConnectionSettingRows) {
        std::string key(row.key, row.key + std::u16string_view(row.key).size());
        SCOPED_TRACE(key);
        EXPECT_NE(row.text == nullptr, row.flag == nullptr) << "a text or a flag, not both";
        EXPECT_TRUE(keys.insert(row.key).second) << "key used twice";
        EXPECT_TRUE(controls.insert(row.control).second) << "control used twice";
        for (const ResourceTables& tables : kResourceTables) {
            const DialogControlResource* control = FindControl(tables, row.control);
            ASSERT_NE(control, nullptr);
            EXPECT_EQ(std::string(control->kind), row.text != nullptr ? "edit" : "checkbox");
        }
    }
}

}  // namespace
}  // namespace vodarezazuv
