// What the host's window tests share: the session and its window off
// screen, with the real driver started as an offline method editor over a
// temporary base folder, scripted message boxes and file dialogs, and a
// user's typing into a line edit.
#pragma once

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <memory>
#include <string>

#include "diagnostics/Log_File.h"
#include "hostScreenshots.h"
#include "methodEditorSession.h"
#include "methodEditorWindow.h"
#include "offlineDriverFolders.h"
#include "prompt.h"
#include "qtExecutor.h"
#include "uiServices.h"

// Types the text into the line edit as a user does (the old text selected first).
inline void typeInto(QWidget* widget, const QString& text) {
    auto* edit = dynamic_cast<QLineEdit*>(widget);
    ASSERT_NE(edit, nullptr);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

class HostWindowTest : public ::testing::Test {
  protected:
    HostWindowTest() { window.resize(kHostWindowWidth, kHostWindowHeight); }
    ~HostWindowTest() override {
        window.close();
        Log_File::Close();
    }

    std::string file(const std::string& name) const { return folders.base.file(name); }

    OfflineDriverFolders folders{QTOF_CONFIG_DIR};
    ExecutorBinding binding{std::make_shared<QtExecutor>()};
    ScopedScriptedPrompt prompts;
    ScriptedFileDialog dialogs;
    FileDialogOverride dialogOverride{dialogs};
    MethodEditorSession session;
    MethodEditorWindow window{session};
};
