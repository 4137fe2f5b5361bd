// The two view models: initial values and change signals that fire only on real changes.
#include "windows/FloatingControlModel.h"
#include "windows/FollowPanelModel.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>

using namespace tovrin;

namespace {

// A fresh panel model holds empty texts, no multiline width, full opacity and default settings;
// the signal tests below start from these values.
TEST(FollowPanelModel, StartsEmpty)
{
    const FollowPanelModel model;
    EXPECT_TRUE(model.word().isEmpty());
    EXPECT_TRUE(model.phonetic().isEmpty());
    EXPECT_TRUE(model.meaning().isEmpty());
    EXPECT_FALSE(model.multilineWidth());
    EXPECT_EQ(model.opacity(), 1.0);
    EXPECT_EQ(model.settings(), AppSettings());
}

// A fresh control model starts collapsed, with the follow card visible and both speaking and
// look-up off.
TEST(FloatingControlModel, StartsEmpty)
{
    const FloatingControlModel model;
    EXPECT_TRUE(model.title().isEmpty());
    EXPECT_TRUE(model.phonetic().isEmpty());
    EXPECT_TRUE(model.meaning().isEmpty());
    EXPECT_FALSE(model.canSpeak());
    EXPECT_FALSE(model.canLookup());
    EXPECT_FALSE(model.isExpanded());
    EXPECT_TRUE(model.isFollowVisible());
    EXPECT_EQ(model.settings(), AppSettings());
}

// A write, the signal it must raise, and whether the value differs from the current one.
template <typename Model>
struct Write {
    // Labels the case in failure messages.
    const char* name;
    // Must set a value that differs from the fresh model's, or no signal is expected to fire.
    std::function<void(Model&)> write;
    // Signal name without its parameter list; the check appends "()", so each tested signal takes
    // no arguments.
    const char* signal;
};

// For each write: build a fresh model, spy on every signal its own class declares, and check that
// the write raises exactly its named signal once and each other spied signal not at all, then that
// repeating the same write raises nothing.
template <typename Model>
void expectSignals(const std::vector<Write<Model>>& writes)
{
    for (const auto& w : writes) {
        // A new model per write keeps earlier writes from masking a change or adding stray
        // signals.
        Model model;
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        const QMetaObject& meta = Model::staticMetaObject;
        // Starting at methodOffset skips signals inherited from QObject, such as destroyed, so
        // only the model's own signals are counted.
        for (int index = meta.methodOffset(); index < meta.methodCount(); ++index) {
            const QMetaMethod method = meta.method(index);
            if (method.methodType() == QMetaMethod::Signal) {
                spies.push_back(std::make_unique<QSignalSpy>(&model, method));
            }
        }
        w.write(model);
        for (const auto& spy : spies) {
            // QSignalSpy::signal() gives the normalized signature, for example "wordChanged()",
            // hence the appended parentheses.
            const bool expected = spy->signal() == QByteArray(w.signal) + "()";
            EXPECT_EQ(spy->count(), expected ? 1 : 0) << w.name << ": " << spy->signal().toStdString();
        }
        // Writing the same value again changes nothing.
        for (const auto& spy : spies) {
            spy->clear();
        }
        w.write(model);
        for (const auto& spy : spies) {
            EXPECT_EQ(spy->count(), 0) << w.name << " twice: " << spy->signal().toStdString();
        }
    }
}

TEST(FollowPanelModel, EachFieldSignalsOnlyItsOwnRealChange)
{
    // One changed field makes the settings unequal to a default AppSettings, so setSettings has to
    // signal.
    AppSettings changed;
    changed.fontSize = 30;
    expectSignals<FollowPanelModel>({
        {"word", [](FollowPanelModel& m) { m.setWord("apple"); }, "wordChanged"},
        {"phonetic", [](FollowPanelModel& m) { m.setPhonetic("ˈæpəl"); }, "phoneticChanged"},
        {"meaning", [](FollowPanelModel& m) { m.setMeaning("n. fruit"); }, "meaningChanged"},
        {"width", [](FollowPanelModel& m) { m.setMultilineWidth(240.0); }, "multilineWidthChanged"},
        {"opacity", [](FollowPanelModel& m) { m.setOpacity(0.4); }, "opacityChanged"},
        {"settings", [changed](FollowPanelModel& m) { m.setSettings(changed); }, "settingsChanged"},
    });
    // Writing the initial values raises nothing.
    FollowPanelModel model;
    // Opacity 1.0 and default settings equal the fresh values, so neither signal may fire.
    QSignalSpy opacity(&model, &FollowPanelModel::opacityChanged);
    QSignalSpy settings(&model, &FollowPanelModel::settingsChanged);
    model.setOpacity(1.0);
    model.setSettings(AppSettings());
    EXPECT_EQ(opacity.count() + settings.count(), 0);
}

TEST(FloatingControlModel, EachFieldSignalsOnlyItsOwnRealChange)
{
    AppSettings changed;
    // paused = true makes the settings unequal to the default, as fontSize does for the panel
    // model.
    changed.paused = true;
    expectSignals<FloatingControlModel>({
        {"title", [](FloatingControlModel& m) { m.setTitle("apple"); }, "titleChanged"},
        {"phonetic", [](FloatingControlModel& m) { m.setPhonetic("ˈæpəl"); }, "phoneticChanged"},
        {"meaning", [](FloatingControlModel& m) { m.setMeaning("n. fruit"); }, "meaningChanged"},
        {"canSpeak", [](FloatingControlModel& m) { m.setCanSpeak(true); }, "canSpeakChanged"},
        {"canLookup", [](FloatingControlModel& m) { m.setCanLookup(true); }, "canLookupChanged"},
        {"settings", [changed](FloatingControlModel& m) { m.setSettings(changed); }, "settingsChanged"},
        {"isExpanded", [](FloatingControlModel& m) { m.setIsExpanded(true); }, "isExpandedChanged"},
        {"isFollowVisible", [](FloatingControlModel& m) { m.setIsFollowVisible(false); }, "isFollowVisibleChanged"},
    });
}

// QObject::setProperty returns true only when a declared property of that name exists and takes
// the value.
TEST(FollowPanelModel, FieldsAreProperties)
{
    // A controller may drive the model through Qt's property system too.
    FollowPanelModel model;
    EXPECT_TRUE(model.setProperty("word", QStringLiteral("apple")));
    EXPECT_EQ(model.word(), "apple");
    // Wrapped as std::optional<double>, the type multilineWidth() returns.
    EXPECT_TRUE(model.setProperty("multilineWidth", QVariant::fromValue(std::optional<double>(300.0))));
    EXPECT_EQ(model.multilineWidth(), 300.0);
    FloatingControlModel control;
    EXPECT_TRUE(control.setProperty("isExpanded", true));
    EXPECT_TRUE(control.isExpanded());
}

} // namespace
