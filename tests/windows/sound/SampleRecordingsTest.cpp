// The recordings the build makes for the sample words: one for every recording the sample file
// names, in the bundle's ExperienceAudio folder, each a decodable spoken word.

#include "model/JSONValue.h"

#include <QAudioBuffer>
#include <QAudioDecoder>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QtCore/qtestsupport_core.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace tovrin {
namespace {

std::vector<std::string> namedRecordings()
{
    QFile file(QStringLiteral(TOVRIN_SAMPLE_FILE));
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    const JSONValue samples = JSONValue::parse(file.readAll().toStdString());
    std::vector<std::string> names;
    const JSONValue* items = samples.find("items");
    if (!items || !items->asArray()) {
        ADD_FAILURE() << "the sample file has no items";
        return names;
    }
    for (const auto& item : *items->asArray()) {
        if (const auto* name = item.find("local_audio"); name && name->asString()) {
            names.push_back(*name->asString());
        }
    }
    return names;
}

// Decodes one file; `duration` is the length of the audio it gave (microseconds) once
// `done`, or -1 when decoding failed.
struct Decoding {
    explicit Decoding(const QString& path)
    {
        QObject::connect(&decoder, &QAudioDecoder::bufferReady, [this] { duration += decoder.read().duration(); });
        QObject::connect(&decoder, &QAudioDecoder::finished, [this] { done = true; });
        QObject::connect(&decoder, qOverload<QAudioDecoder::Error>(&QAudioDecoder::error), [this] {
            duration = -1;
            done = true;
        });
        decoder.setSource(QUrl::fromLocalFile(path));
        decoder.start();
    }

    QAudioDecoder decoder;
    qint64 duration = 0;
    bool done = false;
};

TEST(SampleRecordings, EveryNamedRecordingIsASpokenWord)
{
    const auto names = namedRecordings();
    EXPECT_EQ(names.size(), 20u);
    const QDir folder(QStringLiteral(TOVRIN_EXPERIENCE_AUDIO_DIR));
    // All at once: a decoder takes about as long as the word it decodes.
    std::vector<std::unique_ptr<Decoding>> decodings;
    for (const auto& name : names) {
        const QString path = folder.filePath(QString::fromStdString(name));
        EXPECT_TRUE(QFileInfo(path).isFile()) << name;
        decodings.push_back(std::make_unique<Decoding>(path));
    }
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::all_of(decodings.begin(), decodings.end(), [](const auto& d) { return d->done; }); },
        120000));
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // A word takes about a second; noise or an empty file would not decode to that.
        EXPECT_GT(decodings[i]->duration, 300'000);
        EXPECT_LT(decodings[i]->duration, 5'000'000);
    }
}

} // namespace
} // namespace tovrin
