// A form: the container that owns a panel's controls, finds them by name
// and walks them in the order they were added (the container's order, in
// which enabling by right or run state visits them). Names are unique within
// a form and compared exactly; control arrays are registered as "name(i)".
// No events of its own: each control raises its own.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "controls.h"

class Form {
  public:
    explicit Form(std::string name = {});
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    ~Form();

    const std::string& name() const { return name_; }

    // Creates a control named name (the first constructor argument) and owns
    // it. A name the form already holds is a programming fault: it throws
    // std::invalid_argument.
    template <class T, class... Args>
    T& add(std::string name, Args&&... args) {
        auto control = std::make_unique<T>(name, std::forward<Args>(args)...);
        T& ref = *control;
        adopt(std::move(control));
        return ref;
    }
    // An option group, its options registered as controls "name(0)", ...
    OptionGroup& addOptionGroup(std::string name, const std::vector<std::string>& captions);
    // Takes over a model made elsewhere (a grid built by its page).
    Control& adopt(std::unique_ptr<Control> control);

    Control* find(const std::string& name) const;
    template <class T>
    T* findAs(const std::string& name) const {
        return dynamic_cast<T*>(find(name));
    }
    OptionGroup* findOptionGroup(const std::string& name) const;
    // The control that logic knows to be there: std::out_of_range when the
    // form holds no control of that name and kind.
    template <class T>
    T& get(const std::string& name) const {
        if (T* control = findAs<T>(name))
            return *control;
        throw std::out_of_range("Form \"" + name_ + "\": no control \"" + name + "\" of that kind");
    }
    OptionGroup& getOptionGroup(const std::string& name) const;

    // Every control in the order added (an option group's options in place).
    const std::vector<Control*>& controls() const { return order_; }

    // The control that has the focus, as the view reports it; null when
    // none of the form's controls has it (or no view is there).
    Control* activeControl() const { return active_; }
    void setActiveControl(Control* control) { active_ = control; }
    // The focus moves to control (null: out of the form): the control that
    // has it raises Validate first, and a handler's cancel keeps the focus
    // there (asked back with setFocus) and answers false.
    bool moveFocus(Control* control);

  private:
    std::string name_;
    std::vector<std::unique_ptr<Control>> owned_;
    std::vector<std::unique_ptr<OptionGroup>> groups_;
    std::vector<Control*> order_;
    std::map<std::string, Control*> byName_;
    std::map<std::string, OptionGroup*> groupsByName_;
    Control* active_ = nullptr;
};
