// The form's ownership, order and name lookup (form.h).
#include "form.h"

#include <stdexcept>

Form::Form(std::string name) : name_(std::move(name)) {}

Form::~Form() = default;

Control& Form::adopt(std::unique_ptr<Control> control) {
    if (!control)
        throw std::invalid_argument("Form::adopt: no control");
    if (byName_.contains(control->name()) || groupsByName_.contains(control->name()))
        throw std::invalid_argument("Form: the name \"" + control->name() + "\" is taken");
    Control& ref = *control;
    byName_.emplace(ref.name(), &ref);
    order_.push_back(&ref);
    owned_.push_back(std::move(control));
    return ref;
}

OptionGroup& Form::addOptionGroup(std::string name, const std::vector<std::string>& captions) {
    if (byName_.contains(name) || groupsByName_.contains(name))
        throw std::invalid_argument("Form: the name \"" + name + "\" is taken");
    auto group = std::make_unique<OptionGroup>(name);
    for (const auto& caption : captions) {
        OptionButton& option = group->add(caption);
        if (byName_.contains(option.name()))
            throw std::invalid_argument("Form: the name \"" + option.name() + "\" is taken");
        byName_.emplace(option.name(), &option);
        order_.push_back(&option);
    }
    OptionGroup& ref = *group;
    groupsByName_.emplace(std::move(name), &ref);
    groups_.push_back(std::move(group));
    return ref;
}

Control* Form::find(const std::string& name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

OptionGroup* Form::findOptionGroup(const std::string& name) const {
    auto it = groupsByName_.find(name);
    return it == groupsByName_.end() ? nullptr : it->second;
}

OptionGroup& Form::getOptionGroup(const std::string& name) const {
    if (OptionGroup* group = findOptionGroup(name))
        return *group;
    throw std::out_of_range("Form \"" + name_ + "\": no option group \"" + name + "\"");
}

bool Form::moveFocus(Control* control) {
    if (active_ && active_ != control && !active_->raiseValidate()) {
        active_->setFocus();
        return false;
    }
    active_ = control;
    return true;
}
