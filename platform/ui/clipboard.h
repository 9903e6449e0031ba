// The clipboard of the form runtime, plain text only (UTF-8). Editor logic
// holds an IClipboard; the view supplies the desktop's (platform/ui/qt),
// tests and headless hosts a MemoryClipboard.
#pragma once

#include <string>

class IClipboard {
  public:
    virtual ~IClipboard() = default;
    virtual void clear() = 0;
    virtual void setText(const std::string& text) = 0;
    // "" when the clipboard holds no text.
    virtual std::string text() const = 0;
    // True when it holds plain text of at least one character.
    virtual bool hasText() const { return !text().empty(); }
};

// A clipboard of its own in memory; counts the calls, for tests.
class MemoryClipboard : public IClipboard {
  public:
    void clear() override {
        text_.clear();
        ++clears_;
    }
    void setText(const std::string& text) override {
        text_ = text;
        ++writes_;
    }
    std::string text() const override { return text_; }

    int clears() const { return clears_; }
    int writes() const { return writes_; }

  private:
    std::string text_;
    int clears_ = 0;
    int writes_ = 0;
};
