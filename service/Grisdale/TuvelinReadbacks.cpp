// The readback tabs: the KB Readbacks tab's text read-outs (do_read), the
// EMod tab's main-board readback table, computed from the controller trace
// and the current setpoint values, and the HV Readbacks tab's high-voltage
// board readings with their range checks.
#include <cmath>

#include "Tuvelin.h"
#include "numberText.h"
#include "prompt.h"
#include "readbackTables.h"
#include "tuvelinColours.h"

namespace {

const ReadKind* readKind(int16_t kind) {
    for (const ReadKind& k : kReadKinds)
        if (k.kind == kind)
            return &k;
    return nullptr;
}

} // namespace

void Tuvelin::buildReadbackTabs() {
    form.add<Frame>("readbacks_frame", "KB Readbacks");
    form.add<TextBox>("display_text");
    for (const ReadKind& k : kReadKinds)
        form.add<CommandButton>(indexed("Read", k.kind), k.caption)
            .setEnabled(k.kind != 4 && k.kind != 7 && k.kind != 8);
    form.add<Frame>("zanbor_frame", "HV Readbacks");
    form.add<CommandButton>("read_zanbor", "Read High Voltage");
    for (int i = 0; i < kSarnwickZanborValues; ++i)
        form.add<Label>(indexed("zanbor_readback", i));
    for (int i = 0; i <= 4; ++i)
        form.add<Label>(indexed("zanbor_label", i));
    for (int i = 0; i <= 10; ++i) {
        form.add<Label>(indexed("hv_readbacks", i));
        form.add<Label>(indexed("hv_setpoints", i));
    }
    for (int i = 0; i < kZanborCaptions; ++i)
        form.add<Label>(indexed("Label5", i));
    for (const ZanborGridRow& r : kZanborGrid)
        form.get<Label>(r.captionControl).setCaption(r.caption);
    for (int i = 0; i < 6; ++i)
        form.add<Label>(indexed("zanbor_heading", i), kZanborHeadings[i]);
    // Cells that are filled but never shown.
    for (const std::string& hidden :
         {indexed("hv_setpoints", 6), indexed("hv_readbacks", 6), indexed("Label5", 14),
          indexed("zanbor_readback", 24), indexed("zanbor_readback", 6),
          indexed("zanbor_readback", 14), indexed("Label5", 6)})
        form.get<Label>(hidden).setVisible(false);
    for (int i = 8; i <= 10; ++i) {
        form.get<Label>(indexed("hv_setpoints", i)).setVisible(false);
        form.get<Label>(indexed("hv_readbacks", i)).setVisible(false);
    }
    form.add<Frame>("MbdRead_frame", "Main Board Readbacks");
    form.add<CommandButton>("MbdRdbk", "MainBoard Readbacks");
    form.add<TextBox>("MbdText");
}

void Tuvelin::connectReadbackEvents() {
    for (const ReadKind& k : kReadKinds) {
        const int16_t kind = k.kind;
        onClick(form.get<CommandButton>(indexed("Read", kind)).Click,
                [this, kind] { read_clicked(kind); });
    }
    onClick(form.get<CommandButton>("MbdRdbk").Click, [this] { mainboard_readbacks(); });
    onClick(form.get<CommandButton>("read_zanbor").Click, [this] { read_zanbor(); });
    for (int i = 0; i < kSarnwickZanborValues; ++i)
        connections_.emplace_back(form.get<Label>(indexed("zanbor_readback", i))
                                      .PropertyChanged.connect([this, i](ControlProperty p) {
                                          if (p == ControlProperty::Caption)
                                              zanbor_range_check(i);
                                      }));
}

// ---------------------------------------------------------------- text read-outs

void Tuvelin::do_read(int16_t kind) {
    TextBox& box = form.get<TextBox>("display_text");
    box.setText("");
    env_.pumpEvents();
    setStatus("Reading Instrument...");
    env_.pumpEvents();
    const ReadKind* k = readKind(kind);
    std::string text;
    if (!k) {
        last_status = 0;
    } else if (!k->decorated) {
        text = hv_conditioning_log;
        last_status = 1;
    } else {
        std::string buffer(static_cast<size_t>(k->buffer), '\0');
        int32_t length = 0;
        last_status = static_cast<int16_t>(
            library_.readText(k->decorated, buffer.data(), &length, k->buffer));
        text = buffer.substr(0, buffer.find('\0'));
    }
    // Every kind, the readbacks included, shows its text only when it was read.
    if (last_status == 1) {
        box.setText(text);
        setStatus("Read Complete");
        env_.pumpEvents();
    } else {
        setStatus("Read Error!");
    }
}

void Tuvelin::read_clicked(int16_t kind) {
    const int16_t held = lock_panels();
    do_read(kind);
    unlock_panels(held);
    if (connected_flag != 1)
        setStatus("Error! (Connection Error?)");
}

// ---------------------------------------------------------------- main boards

std::string Tuvelin::find_key_text(const std::string& key, const std::string& delimiter,
                                   const std::string& box) {
    const std::string& text = form.get<TextBox>(box).text();
    const size_t at = text.find(key);
    if (at == std::string::npos) {
        showPrompt("Not found.", window_title());
        return "UNKNOWN";
    }
    const size_t start = at + key.size() + 1; // the key is followed by one blank
    if (start >= text.size())
        return {};
    const size_t end = text.find(delimiter, start);
    return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string Tuvelin::calc_readback_value(const std::string& text, double gain, double offset) {
    const auto v = readNumber(text);
    if (!v)
        return "Bad Format";
    return formatNumber(*v * gain + offset, "#0.0");
}

void Tuvelin::mainboard_readbacks() {
    read_clicked(4);
    TextBox& out = form.get<TextBox>("MbdText");
    std::string table =
        "Element \tVal Reported\t\tVal Calculated\r\n" + std::string(69, '-') + "\r\n";
    for (const MainBoardElement& e : kMainBoardElements) {
        const std::string current = form.get<Label>(indexed("current_values", e.row)).caption();
        const std::string reported = find_key_text(e.key, "[", "display_text");
        const std::string calculated = calc_readback_value(current, e.gain, e.offset);
        table += std::string(e.label) + "\t" + reported + "\t=?=\t" + calculated + "\r\n";
    }
    out.setText(table);
}

// ---------------------------------------------------------------- high-voltage board

void Tuvelin::read_zanbor() {
    auto label = [this](const char* group, int i) -> Label& {
        return form.get<Label>(indexed(group, i));
    };
    const int16_t held = lock_panels();
    try {
        setStatus("Reading Setpoints...");
        for (int i = 0; i < kSarnwickZanborValues; ++i)
            label("zanbor_readback", i).setCaption("");
        for (int i = 0; i <= 6; ++i) {
            label("hv_setpoints", i).setCaption("");
            label("hv_readbacks", i).setCaption("");
        }
        for (int i = 0; i <= 4; ++i)
            label("zanbor_label", i).setCaption("");
        env_.pumpEvents();
        doreceive();
        wait_seconds(2);
        for (const ZanborGridRow& r : kZanborGrid) {
            if (r.setpoint < 0)
                continue;
            label("hv_setpoints", r.setpoint)
                .setCaption(form.get<TextBox>(indexed("input_value", r.setpointRow)).text());
            label("hv_readbacks", r.setpoint)
                .setCaption(form.get<Label>(indexed("current_values", r.setpointRow)).caption());
        }
        setStatus("Reading Zanbor...");
        env_.pumpEvents();
        double values[kSarnwickZanborValues] = {};
        last_status = static_cast<int16_t>(library_.getZanborVoltages(values));
        if (last_status == 1) {
            for (int i = 0; i < kSarnwickZanborValues; ++i)
                label("zanbor_readback", i)
                    .setCaption(formatNumber(i == 6 ? values[i] / 115 : values[i], "0.00"));
            setStatus("Read Complete");
        } else {
            setStatus("Read Error!");
        }
        wait_seconds(1);
    } catch (const SarnwickMissing&) {
        setStatus("Read Error!");
        unlock_panels(held);
        throw;
    } catch (const std::exception&) {
        setStatus("Read Error!");
    }
    unlock_panels(held);
}

void Tuvelin::zanbor_range_check(int index) {
    Label& reading = form.get<Label>(indexed("zanbor_readback", index));
    if (index >= 0 && index <= 4) {
        const double r = std::fabs(leadingNumber(
            form.get<Label>(indexed("hv_readbacks", index == 4 ? 7 : index)).caption()));
        const double m = std::fabs(leadingNumber(reading.caption()));
        const float low = static_cast<float>(0.8 * r);
        const float high = static_cast<float>(1.2 * r);
        Label& range = form.get<Label>(indexed("zanbor_label", index));
        range.setCaption(r != 0 && !reading.caption().empty()
                             ? plainNumber(low) + " to " + plainNumber(high)
                             : "");
        reading.setForeColor(m < low || m > high ? kRed : kBlack);
    } else if (index >= 7 && index <= 14) {
        reading.setForeColor(std::fabs(leadingNumber(reading.caption())) >= 10 ? kRed : kBlack);
    }
}
