// The copy command on the real window: bytes, the bar's values, the
// overwrite question, the failure message, busy mode and the animation, and
// what a close asked for during the job does.
#include <sys/mount.h>
#include <unistd.h>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "platform/ui.h"
#include "tests/support/window_fixture.h"
#include "transfer/copy.h"

namespace fs = std::filesystem;

namespace {

const QString CopyFailed = QStringLiteral("Errore Di Copia!, Riprovare di nuovo...");
const QString Ending = QStringLiteral("Fine Copia del file...");
const char* const Question = "\n\nFile already exists. Do you want to overwrite it?";

std::string randomBytes(std::size_t size, unsigned seed) {
    std::mt19937_64 random(seed);
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t r = random();
        std::memcpy(data.data() + i, &r, std::min<std::size_t>(8, size - i));
    }
    return data;
}

void write(const std::string& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// What the window showed when a message box came up.
struct AtBox {
    testsupport::ShownBox box;
    QString status;
    bool animationVisible = false;
    bool animationPlaying = false;
    bool inputsVisible = false;
    int nextFreeFile = 0;  // 1 when no file is open
};

// What the window showed when the bar was first drawn during the job.
struct AtFirstDraw {
    bool seen = false;
    QString status;
    bool animationVisible = false;
    bool animationPlaying = false;
    bool inputsHidden = false;
    bool buttonsLive = false;
    bool jobRunning = false;
};

class CopyTest : public testsupport::WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        std::string name = testing::UnitTest::GetInstance()->current_test_info()->name();
        std::replace(name.begin(), name.end(), '/', '-');  // rows of a table
        dir = fs::temp_directory_path() / ("farvelo-copy-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir);
        beepsBefore = platform::beepCount();
        QObject::connect(w().Picture1, &platform::PictureBox::printed, [this](const QString& text) {
            drawn.push_back(text.chopped(1).toInt());
            if (!firstDraw.seen) {
                firstDraw.seen = true;
                firstDraw.status = w().Label3->text();
                firstDraw.animationVisible = w().Animation1->isVisible();
                firstDraw.animationPlaying = w().Animation1->isPlaying();
                firstDraw.inputsHidden = !w().Filepath->isVisible() && !w().Browsefile->isVisible() &&
                                         !w().Destinationpath->isVisible() &&
                                         !w().Browsedestination->isVisible();
                firstDraw.buttonsLive = w().Copy->isVisible() && w().Copy->isEnabled() &&
                                        w().Cancel->isVisible() && w().Command3->isEnabled();
                firstDraw.jobRunning = w().jobRunning();
            }
        });
    }

    void TearDown() override {
        if (!mounted.empty()) {
            ::umount2(mounted.c_str(), MNT_DETACH);
        }
        WindowTest::TearDown();
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(dir, ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(dir, ignored);
    }

    std::string path(const std::string& name) const { return (dir / name).string(); }

    // Queues answers for the boxes the copy is expected to show, in order,
    // then one more that records any box beyond them.
    void answers(std::initializer_list<QMessageBox::StandardButton> buttons) {
        for (QMessageBox::StandardButton b : buttons) {
            answer(b);
        }
        answer(QMessageBox::No);
    }

    void answer(QMessageBox::StandardButton button) {
        testsupport::answerNextModal([this, button](QWidget* modal) {
            AtBox at;
            at.status = w().Label3->text();
            at.animationVisible = w().Animation1->isVisible();
            at.animationPlaying = w().Animation1->isPlaying();
            at.inputsVisible = w().Filepath->isVisible() && w().Destinationpath->isVisible();
            at.nextFreeFile = rt::FreeFile();
            auto* box = qobject_cast<QMessageBox*>(modal);
            if (!box) {
                modal->close();
                boxes.push_back(at);
                return;
            }
            at.box.title = box->windowTitle();
            at.box.text = box->text();
            at.box.icon = box->icon();
            for (QAbstractButton* b : box->buttons()) {
                at.box.buttons << b->text();
            }
            if (box->defaultButton()) {
                at.box.defaultButton = box->defaultButton()->text();
            }
            boxes.push_back(at);
            if (QAbstractButton* target = box->button(button)) {
                target->click();
            } else {
                box->done(button);
            }
        });
    }

    // Types both paths and clicks "&Copia File"; returns when the command has.
    void copy(const std::string& source, const std::string& destination) {
        w().Filepath->setText(source);
        w().Destinationpath->setText(destination);
        w().Copy->click();
    }

    void expectFailureBox(const AtBox& at) {
        EXPECT_EQ(at.box.title, QStringLiteral("Farvelo"));
        EXPECT_EQ(at.box.text, CopyFailed);
        EXPECT_EQ(at.box.icon, QMessageBox::NoIcon);
        EXPECT_EQ(at.box.buttons.size(), 1);
        // The window is restored before the message, the files closed after.
        EXPECT_FALSE(at.animationVisible);
        EXPECT_FALSE(at.animationPlaying);
        EXPECT_TRUE(at.inputsVisible);
        EXPECT_EQ(at.status, QStringLiteral("Copia del file..."));
    }

    void expectIdleAfterwards() {
        EXPECT_EQ(w().Label3->text(), Ending);
        EXPECT_FALSE(w().Animation1->isVisible());
        EXPECT_FALSE(w().Animation1->isPlaying());
        EXPECT_TRUE(w().Filepath->isVisible() && w().Browsefile->isVisible() &&
                    w().Destinationpath->isVisible() && w().Browsedestination->isVisible());
        EXPECT_EQ(rt::FreeFile(), 1) << "a file was left open";
        EXPECT_FALSE(w().jobRunning());
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.back(), 0);
        // No bar: the top row, above the text, is white all along.
        const QImage bar = w().Picture1->image();
        for (int x = 0; x < bar.width(); ++x) {
            ASSERT_EQ(bar.pixel(x, 0), qRgb(255, 255, 255)) << x;
        }
    }

    fs::path dir;
    std::string mounted;
    int beepsBefore = 0;
    std::vector<int> drawn;
    std::vector<AtBox> boxes;
    AtFirstDraw firstDraw;
};

struct SizeCase {
    const char* name;
    std::size_t size;
    std::vector<int> drawn;  // the bar's values in the loop, then the two resets
};

std::vector<SizeCase> sizeCases() {
    std::vector<int> everyPercent;
    for (int p = 1; p <= 100; ++p) {
        everyPercent.push_back(p);
    }
    everyPercent.insert(everyPercent.end(), {0, 0});
    return {
        {"empty_source_is_copied", 0, {100, 0, 0}},
        {"one_short_block", 300, {100, 0, 0}},
        {"one_whole_block", 1024, {100, 0, 0}},
        {"hundred_shown_before_the_last_byte", 1025, {100, 0, 0}},
        {"three_blocks", 3000, {35, 69, 100, 0, 0}},
        {"three_mebibytes_draw_every_percent_once", 3 << 20, everyPercent},
    };
}

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class CopySizes : public CopyTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(CopySizes, CopiesByteForByteAndDrawsEachNewPercentage) {
    const SizeCase& c = GetParam();
    const std::string data = randomBytes(c.size, 11);
    write(path("source.bin"), data);
    answers({});

    copy(path("source.bin"), path("copy.bin"));

    EXPECT_TRUE(read(path("copy.bin")) == data);
    EXPECT_TRUE(fs::is_regular_file(path("copy.bin")));
    EXPECT_EQ(drawn, c.drawn);
    EXPECT_TRUE(boxes.empty()) << boxes.front().box.text.toStdString();
    EXPECT_EQ(platform::beepCount(), beepsBefore);
    expectIdleAfterwards();

    ASSERT_TRUE(firstDraw.seen);
    EXPECT_EQ(firstDraw.status, QStringLiteral("Copia del file..."));
    EXPECT_TRUE(firstDraw.animationVisible);
    EXPECT_TRUE(firstDraw.animationPlaying);
    EXPECT_TRUE(firstDraw.inputsHidden);
    EXPECT_TRUE(firstDraw.buttonsLive);
    EXPECT_TRUE(firstDraw.jobRunning);

    // The block buffer lives on with the last block in it.
    const std::size_t lastBlock = c.size == 0 ? 0 : (c.size - 1) / 1024 * 1024;
    EXPECT_TRUE(General::CopyBuffer == data.substr(lastBlock));
    EXPECT_EQ(read(path("source.bin")).size(), c.size);
}

INSTANTIATE_TEST_SUITE_P(Table, CopySizes, testing::ValuesIn(sizeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

struct MissingCase {
    const char* name;
    bool source;
    bool destination;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class MissingParameters : public CopyTest, public testing::WithParamInterface<MissingCase> {};

TEST_P(MissingParameters, BeepOnceAndTouchNothing) {
    write(path("source.bin"), "data");
    w().Label3->setText(QStringLiteral("before"));
    answers({});

    copy(GetParam().source ? path("source.bin") : "", GetParam().destination ? path("copy.bin") : "");

    EXPECT_EQ(w().Label3->text(), QStringLiteral("Mancano Dei Parametri..."));
    EXPECT_EQ(platform::beepCount(), beepsBefore + 1);
    EXPECT_TRUE(drawn.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_FALSE(fs::exists(path("copy.bin")));
    EXPECT_FALSE(w().Animation1->isVisible());
}

INSTANTIATE_TEST_SUITE_P(Table, MissingParameters,
                         testing::Values(MissingCase{"no_source", false, true},
                                         MissingCase{"no_destination", true, false},
                                         MissingCase{"neither", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyTest, BlanksCountAsAPath) {
    answers({QMessageBox::Ok});
    copy("   ", path("copy.bin"));
    EXPECT_EQ(platform::beepCount(), beepsBefore);
    ASSERT_EQ(boxes.size(), 1u);
    expectFailureBox(boxes[0]);
    EXPECT_FALSE(fs::exists(path("copy.bin")));
    EXPECT_FALSE(fs::exists(dir / "   "));
    expectIdleAfterwards();
}

TEST_F(CopyTest, AsksBeforeOverwritingAndNoLeavesEverythingAsItWas) {
    const std::string data = randomBytes(3000, 5);
    write(path("source.bin"), data);
    write(path("copy.bin"), "old content");

    answers({QMessageBox::No});
    copy(path("source.bin"), path("copy.bin"));

    ASSERT_EQ(boxes.size(), 1u);
    const testsupport::ShownBox& question = boxes[0].box;
    EXPECT_EQ(question.title, QStringLiteral("Farvelo"));
    EXPECT_EQ(question.text, QString::fromStdString(path("copy.bin") + Question));
    EXPECT_EQ(question.icon, QMessageBox::Question);
    ASSERT_EQ(question.buttons.size(), 2);
    EXPECT_EQ(question.defaultButton, question.buttons[0]);
    EXPECT_EQ(boxes[0].nextFreeFile, 1) << "nothing is opened before the answer";
    EXPECT_FALSE(boxes[0].animationVisible);
    EXPECT_EQ(read(path("copy.bin")), "old content");
    EXPECT_FALSE(firstDraw.animationVisible);
    EXPECT_EQ(drawn, std::vector<int>{0});
    expectIdleAfterwards();

    boxes.clear();
    drawn.clear();
    testsupport::resetModalAnswers();
    answers({QMessageBox::Yes});
    copy(path("source.bin"), path("copy.bin"));

    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].box.text, QString::fromStdString(path("copy.bin") + Question));
    EXPECT_TRUE(read(path("copy.bin")) == data);
    EXPECT_EQ(drawn, (std::vector<int>{35, 69, 100, 0, 0}));
    expectIdleAfterwards();
}

TEST_F(CopyTest, AReadOnlyDestinationIsLeftAloneWithoutAMessage) {
    write(path("source.bin"), randomBytes(3000, 6));
    write(path("copy.bin"), "old content");
    fs::permissions(path("copy.bin"), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    answers({QMessageBox::Yes});
    copy(path("source.bin"), path("copy.bin"));

    ASSERT_EQ(boxes.size(), 1u) << "only the question";
    EXPECT_EQ(read(path("copy.bin")), "old content");
    EXPECT_EQ(fs::status(path("copy.bin")).permissions(),
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    EXPECT_EQ(drawn, std::vector<int>{0});
    EXPECT_FALSE(firstDraw.animationVisible);
    expectIdleAfterwards();
}

TEST_F(CopyTest, AMissingSourceShowsTheFailureAndKeepsTheOldDestination) {
    write(path("copy.bin"), "old content");
    answers({QMessageBox::Yes, QMessageBox::Ok});
    copy(path("missing.bin"), path("copy.bin"));

    ASSERT_EQ(boxes.size(), 2u);
    expectFailureBox(boxes[1]);
    EXPECT_EQ(read(path("copy.bin")), "old content");
    EXPECT_FALSE(fs::exists(path("missing.bin")));
    EXPECT_EQ(drawn, std::vector<int>{0});
    expectIdleAfterwards();

    boxes.clear();
    testsupport::resetModalAnswers();
    answers({QMessageBox::Ok});
    copy(path("missing.bin"), path("new.bin"));
    ASSERT_EQ(boxes.size(), 1u);
    expectFailureBox(boxes[0]);
    EXPECT_FALSE(fs::exists(path("new.bin")));
    EXPECT_FALSE(fs::exists(path("missing.bin")));
}

struct SelfCase {
    const char* name;
    // Makes the destination path for a source at `source` in `dir`.
    std::string (*destination)(const fs::path& dir, const std::string& source);
};

void PrintTo(const SelfCase& c, std::ostream* os) { *os << c.name; }

class DestinationIsTheSource : public CopyTest, public testing::WithParamInterface<SelfCase> {};

TEST_P(DestinationIsTheSource, IsRefusedBeforeAnythingIsTouched) {
    const std::string data = randomBytes(5000, 7);
    write(path("source.bin"), data);
    const std::string destination = GetParam().destination(dir, path("source.bin"));
    const auto entriesBefore = std::distance(fs::directory_iterator(dir), fs::directory_iterator());

    answers({QMessageBox::Ok});
    copy(path("source.bin"), destination);

    ASSERT_EQ(boxes.size(), 1u) << "the failure message, no question";
    expectFailureBox(boxes[0]);
    EXPECT_TRUE(read(path("source.bin")) == data);
    EXPECT_TRUE(read(destination) == data);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), entriesBefore);
    EXPECT_EQ(drawn, std::vector<int>{0});
    expectIdleAfterwards();
}

INSTANTIATE_TEST_SUITE_P(Table, DestinationIsTheSource,
                         testing::Values(SelfCase{"same_path",
                                                  [](const fs::path&, const std::string& s) { return s; }},
                                         SelfCase{"another_path_to_it",
                                                  [](const fs::path& d, const std::string&) {
                                                      return (d / "." / "source.bin").string();
                                                  }},
                                         SelfCase{"symlink_to_it",
                                                  [](const fs::path& d, const std::string& s) {
                                                      fs::create_symlink(s, d / "link.bin");
                                                      return (d / "link.bin").string();
                                                  }},
                                         SelfCase{"hard_link_to_it",
                                                  [](const fs::path& d, const std::string& s) {
                                                      fs::create_hard_link(s, d / "hard.bin");
                                                      return (d / "hard.bin").string();
                                                  }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CopyTest, ADestinationInAMissingFolderFailsAndCreatesNothing) {
    write(path("source.bin"), randomBytes(3000, 8));
    answers({QMessageBox::Ok});
    copy(path("source.bin"), path("no/such/folder/copy.bin"));

    ASSERT_EQ(boxes.size(), 1u);
    expectFailureBox(boxes[0]);
    EXPECT_EQ(boxes[0].nextFreeFile, 2) << "the source is still open at the message";
    EXPECT_FALSE(fs::exists(path("no")));
    EXPECT_EQ(drawn, std::vector<int>{0});
    expectIdleAfterwards();
}

TEST_F(CopyTest, WildcardsInTheDestinationMeanThemselves) {
    const std::string data = randomBytes(2000, 9);
    write(path("source.bin"), data);
    write(path("ab.bin"), "neighbour");

    answers({});
    copy(path("source.bin"), path("a*.bin"));
    EXPECT_TRUE(boxes.empty()) << "no file of exactly that name existed";
    EXPECT_TRUE(read(path("a*.bin")) == data);
    EXPECT_EQ(read(path("ab.bin")), "neighbour");

    write(path("a?.bin"), "old");
    testsupport::resetModalAnswers();
    answers({QMessageBox::Yes});
    copy(path("source.bin"), path("a?.bin"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].box.text, QString::fromStdString(path("a?.bin") + Question));
    EXPECT_TRUE(read(path("a?.bin")) == data);
    EXPECT_TRUE(read(path("a*.bin")) == data);
    EXPECT_EQ(read(path("ab.bin")), "neighbour");
    expectIdleAfterwards();
}

TEST_F(CopyTest, AFullDiskShowsTheFailureAndKeepsTheBlocksWritten) {
    fs::create_directory(path("small"));
    if (::mount("tmpfs", path("small").c_str(), "tmpfs", 0, "size=1m") != 0) {
        GTEST_SKIP() << "cannot mount a 1 MiB tmpfs here (" << std::strerror(errno)
                     << "): a full disk needs root and mount permission";
    }
    mounted = path("small");
    const std::string data = randomBytes(3 << 20, 10);
    write(path("source.bin"), data);

    answers({QMessageBox::Ok});
    copy(path("source.bin"), path("small/copy.bin"));

    ASSERT_EQ(boxes.size(), 1u);
    expectFailureBox(boxes[0]);
    EXPECT_EQ(boxes[0].nextFreeFile, 3) << "both files are closed after the message";
    const std::string kept = read(path("small/copy.bin"));
    EXPECT_GT(kept.size(), 0u);
    EXPECT_LE(kept.size(), 1u << 20);
    EXPECT_TRUE(kept == data.substr(0, kept.size())) << "the destination holds a prefix of the source";
    // The bar stopped where the copy did; only the command reset it.
    ASSERT_GE(drawn.size(), 2u);
    EXPECT_GT(drawn[drawn.size() - 2], 0);
    EXPECT_LT(drawn[drawn.size() - 2], 100);
    expectIdleAfterwards();
}

TEST_F(CopyTest, SourcesOf2GiBAndMoreCopyExactly) {
    const std::int64_t size = (std::int64_t{1} << 31) + 3000;
    // The source is sparse; the copy writes every byte.
    if (fs::space(dir).available < static_cast<std::uintmax_t>(size) + (std::uintmax_t{512} << 20)) {
        GTEST_SKIP() << "needs 2.5 GiB free in " << dir << " for the 2 GiB copy";
    }
    const std::string head = randomBytes(70000, 12);
    const std::string tail = randomBytes(70000, 13);
    {
        std::ofstream out(path("source.bin"), std::ios::binary);
        out << head;
        out.seekp(size - static_cast<std::int64_t>(tail.size()));
        out << tail;
    }
    ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(path("source.bin"))), size);
    answers({});
    copy(path("source.bin"), path("copy.bin"));

    EXPECT_TRUE(boxes.empty());
    ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(path("copy.bin"))), size);
    std::ifstream in(path("copy.bin"), std::ios::binary);
    std::string got(head.size(), '\0');
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    EXPECT_TRUE(got == head);
    in.seekg(size - static_cast<std::int64_t>(tail.size()));
    in.read(got.data(), static_cast<std::streamsize>(got.size()));
    EXPECT_TRUE(got == tail);
    ASSERT_EQ(drawn.size(), 102u);
    for (int p = 1; p <= 100; ++p) {
        EXPECT_EQ(drawn[static_cast<std::size_t>(p - 1)], p);
    }
    fs::remove(path("copy.bin"));
    expectIdleAfterwards();
}

TEST_F(CopyTest, TheAnimationPlaysThroughoutTheBlockLoop) {
    // A source large enough for several of the loop's breaks for timers.
    {
        const std::string chunk = randomBytes(1 << 20, 14);
        std::ofstream out(path("source.bin"), std::ios::binary);
        for (int i = 0; i < 512; ++i) {
            out << chunk;
        }
    }
    struct Sample {
        bool visible;
        bool playing;
        int frame;
    };
    std::vector<Sample> samples;
    QTimer sampler;
    sampler.setInterval(1);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        if (w().jobRunning() && drawn.size() > 1) {
            samples.push_back(
                {w().Animation1->isVisible(), w().Animation1->isPlaying(), w().Animation1->currentFrame()});
            // A busy machine: the loop's breaks come late and irregularly.
            QThread::msleep(60);
        }
    });
    sampler.start();
    answers({});
    copy(path("source.bin"), path("copy.bin"));
    sampler.stop();

    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(fs::file_size(path("copy.bin")), 512u << 20);
    ASSERT_GE(samples.size(), 3u) << "timers get through during the loop";
    for (const Sample& s : samples) {
        EXPECT_TRUE(s.visible);
        EXPECT_TRUE(s.playing);
    }
    // Every break moves the clip on by the time it took, though a sample
    // may come before the clip's own timer in the same break.
    std::set<int> frames;
    for (std::size_t i = 2; i < samples.size(); ++i) {
        EXPECT_NE(samples[i].frame, samples[i - 2].frame) << "the clip moves on at its own pace";
        frames.insert(samples[i].frame);
    }
    EXPECT_GE(frames.size(), 2u);
    expectIdleAfterwards();
}

TEST_F(CopyTest, CancelDuringTheEventPumpEndsTheJobAfterOneBlockThenCloses) {
    const std::string data = randomBytes(3 << 20, 15);
    write(path("source.bin"), data);
    // Clicks waiting when the job lets events through once before its first
    // block: a second copy (ignored) and the close.
    QMetaObject::invokeMethod(
        w().Copy, [this] { w().Copy->click(); }, Qt::QueuedConnection);
    QMetaObject::invokeMethod(
        w().Cancel, [this] { w().Cancel->click(); }, Qt::QueuedConnection);
    answers({});

    copy(path("source.bin"), path("copy.bin"));

    EXPECT_TRUE(boxes.empty()) << "no message, and no second job asking to overwrite";
    EXPECT_TRUE(read(path("copy.bin")) == data.substr(0, 1024));
    EXPECT_EQ(drawn, (std::vector<int>{1, 0}));
    EXPECT_TRUE(w().isVisible()) << "the window closes once the command has returned";
    expectIdleAfterwards();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !w().isVisible(); }, 2000));
}

}  // namespace
