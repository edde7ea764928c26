// What every view that loads its image from a URL does alike: the button (normal state), the
// image view and the image view's highlighted image.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "imagecache/WIWebImageManager.h"
#include "platform/net/URLError.h"
#include "platform/ui/Controls.h"
#include "ui/WIButtonWebCache.h"
#include "ui/WIImageViewHighlightedWebCache.h"
#include "ui/WIImageViewWebCache.h"
#include "ui/WIViewWebCacheOperation.h"
#include "ui/WebImageWorld.h"

namespace {

using platform::image::Image;
using platform::image::PixelSize;
using ui_test::Heard;
using ui_test::sizeOf;
using ui_test::solidImage;

// The three kinds of view under test; every test runs its body once per entry of kForms.
enum class Form { button, imageView, highlighted };

struct FormCase {
    const char* name;
    Form form;
};

constexpr FormCase kForms[] = {
    {"button", Form::button},
    {"imageView", Form::imageView},
    {"highlighted", Form::highlighted},
};

// One view of a form, asked through its extension.
class Subject {
public:
    explicit Subject(Form form) : form_(form) {}

    // The highlighted form's call takes no placeholder, so one passed here is dropped for that
    // form.
    void request(std::string_view url, Image placeholder = {}, std::uint32_t options = 0,
                 wi::ImageLoadCompleted completed = {}) {
        switch (form_) {
            case Form::button:
                wi::setImageWithURL(button_, url, wi::ButtonState::normal, std::move(placeholder),
                                    options, std::move(completed));
                break;
            case Form::imageView:
                wi::setImageWithURL(imageView_, url, std::move(placeholder), options, nullptr,
                                    std::move(completed));
                break;
            case Form::highlighted:
                wi::setHighlightedImageWithURL(imageView_, url, options, nullptr,
                                               std::move(completed));
                break;
        }
    }

    // Returns the size of what the form shows now, which is how tests tell a 3-pixel placeholder
    // from an 8-pixel loaded image.
    [[nodiscard]] PixelSize shown() {
        switch (form_) {
            case Form::button:
                return sizeOf(button_.currentImage());
            case Form::imageView:
                return sizeOf(imageView_.image());
            case Form::highlighted:
                return sizeOf(wi::highlightedImage(imageView_));
        }
        return {};
    }

    // What a placeholder of this side leaves on show: the highlighted image takes none.
    [[nodiscard]] PixelSize placeholderShown(int side) const {
        return form_ == Form::highlighted ? PixelSize{0, 0} : PixelSize{side, side};
    }

    // The key under which each form keeps its operation in the view's table; tests hand it to
    // removeImageLoadOperationWithKey.
    [[nodiscard]] std::string key() const {
        switch (form_) {
            case Form::button:
                return wi::buttonImageOperationKey(wi::ButtonState::normal);
            case Form::imageView:
                return std::string(wi::kImageViewImageLoadKey);
            case Form::highlighted:
                return std::string(wi::kHighlightedImageKey);
        }
        return {};
    }

    QObject& view() {
        // The two branches have different types, so both are cast to QObject& for the conditional
        // to compile.
        return form_ == Form::button ? static_cast<QObject&>(button_)
                                     : static_cast<QObject&>(imageView_);
    }

    // The URL the view keeps for what it shows; the highlighted image keeps none.
    [[nodiscard]] std::optional<std::string> storedURL() {
        switch (form_) {
            case Form::button:
                return wi::imageURLForState(button_, wi::ButtonState::normal);
            case Form::imageView:
                return wi::imageURL(imageView_);
            case Form::highlighted:
                return std::nullopt;
        }
        return std::nullopt;
    }

private:
    Form form_;
    platform::ui::Button button_;
    platform::ui::ImageView imageView_;
};

class WebImageViewsTest : public ui_test::WebImageWorld {
protected:
    // A path of the case's own, so that no case finds another's image in the cache.
    static std::string path(const FormCase& form, const std::string& name) {
        // For example, the button case and "icon.png" give "/button/icon.png".
        return "/" + std::string(form.name) + "/" + name;
    }
};

TEST_F(WebImageViewsTest, ThePlaceholderShowsAtOnceThenTheLoadedImage) {
    for (const FormCase& form : kForms) {
        SCOPED_TRACE(form.name);
        Subject subject(form.form);
        const std::string url = serve(path(form, "icon.png"), 8);
        Heard heard;
        subject.request(url, solidImage(3), 0, heard.completion());
        // The placeholder is in place before anything loads, and the completion has not run yet.
        EXPECT_EQ(subject.shown(), subject.placeholderShown(3));
        EXPECT_EQ(heard.calls, 0);

        ASSERT_TRUE(wait([&] { return heard.calls > 0; }));
        EXPECT_EQ(subject.shown(), (PixelSize{8, 8}));
        EXPECT_EQ(heard.calls, 1);
        ASSERT_TRUE(heard.image);
        EXPECT_EQ(sizeOf(*heard.image), (PixelSize{8, 8}));
        EXPECT_FALSE(heard.error);
        // The path is new to each case, so nothing came from the cache and the cache type is none.
        EXPECT_EQ(heard.cacheType, ImageCacheType::none);
        EXPECT_EQ(heard.url, url);
    }
}

TEST_F(WebImageViewsTest, ASecondURLCancelsTheFirstWhoseImageNeverComes) {
    for (const FormCase& form : kForms) {
        SCOPED_TRACE(form.name);
        Subject subject(form.form);
        // held keeps the server's answer back until releaseHeld; waiting for one running download
        // ensures the first request really started before the second replaces it.
        const std::string first = serve(path(form, "first.png"), 6, /*held=*/true);
        const std::string second = serve(path(form, "second.png"), 8);
        Heard heardFirst;
        Heard heardSecond;
        subject.request(first, solidImage(3), 0, heardFirst.completion());
        ASSERT_TRUE(wait([&] { return downloader_->currentDownloadCount() == 1; }));
        subject.request(second, solidImage(3), 0, heardSecond.completion());

        ASSERT_TRUE(wait([&] { return heardSecond.calls > 0; }));
        EXPECT_EQ(subject.shown(), (PixelSize{8, 8}));
        // The first download was dropped while its answer was still held back.
        EXPECT_TRUE(settle());
        // Releasing the held answer after the second load must change nothing; settle on each side
        // lets any late delivery run before the checks.
        server_.releaseHeld();
        EXPECT_TRUE(settle());
        EXPECT_EQ(subject.shown(), (PixelSize{8, 8}));
        EXPECT_EQ(heardFirst.calls, 0);
        EXPECT_EQ(heardSecond.calls, 1);
        // The first download was cancelled, so its image never reached the cache either.
        EXPECT_FALSE(manager_->cachedImageExistsForURL(first));
        // The highlighted image keeps no URL, so its expected value is nullopt.
        EXPECT_EQ(subject.storedURL(),
                  form.form == Form::highlighted ? std::nullopt : std::optional(second));
    }
}

TEST_F(WebImageViewsTest, AnEarlierLoadThatAnswersLastNeverReplacesTheNewerImage) {
    for (const FormCase& form : kForms) {
        SCOPED_TRACE(form.name);
        Subject subject(form.form);
        const std::string first = serve(path(form, "first.png"), 6, /*held=*/true);
        const std::string second = serve(path(form, "second.png"), 8);
        Heard heardFirst;
        Heard heardSecond;
        subject.request(first, solidImage(3), 0, heardFirst.completion());
        // Taken out of the table uncancelled: as though its cancel had come after its answer
        // was already on the way.
        wi::removeImageLoadOperationWithKey(subject.view(), subject.key());
        subject.request(second, solidImage(3), 0, heardSecond.completion());
        ASSERT_TRUE(wait([&] { return heardSecond.calls > 0; }));
        EXPECT_EQ(subject.shown(), (PixelSize{8, 8}));

        server_.releaseHeld();
        // The manager stores the first image before it answers, and leaves the running list
        // only after the answer ran on the main loop.
        ASSERT_TRUE(wait([&] { return manager_->cachedImageExistsForURL(first); }));
        ASSERT_TRUE(settle());
        EXPECT_EQ(subject.shown(), (PixelSize{8, 8}));
        EXPECT_EQ(heardFirst.calls, 0);
        EXPECT_EQ(heardSecond.calls, 1);
    }
}

TEST_F(WebImageViewsTest, AFailedLoadKeepsThePlaceholderAndReportsTheError) {
    struct Failure {
        const char* name;
        bool scripted;  // else nothing is there: 404
        const char* domain;
        long code;
    };
    // A path with nothing scripted answers 404 in kURLErrorDomain; a scripted 200 whose body does
    // not decode fails with code 0 in WIWebImageErrorDomain.
    const Failure failures[] = {
        {"notfound", false, platform::net::kURLErrorDomain, 404},
        {"undecodable", true, WIWebImageErrorDomain, 0},
    };
    for (const FormCase& form : kForms) {
        for (const Failure& failure : failures) {
            SCOPED_TRACE(std::string(form.name) + ", " + failure.name);
            Subject subject(form.form);
            const std::string where = path(form, failure.name);
            if (failure.scripted) {
                // The body is text, so the download succeeds while decoding fails.
                server_.script(where, {200, "image/png", "not an image"});
            }
            const std::string url = scriptedURL(where);
            Heard heard;
            subject.request(url, solidImage(3), 0, heard.completion());
            ASSERT_TRUE(wait([&] { return heard.calls > 0; }));
            EXPECT_EQ(subject.shown(), subject.placeholderShown(3));
            EXPECT_FALSE(heard.image);
            ASSERT_TRUE(heard.error);
            EXPECT_EQ(heard.error->domain, failure.domain);
            EXPECT_EQ(heard.error->code, failure.code);
            EXPECT_EQ(heard.calls, 1);
        }
    }
}

TEST_F(WebImageViewsTest, NoURLReportsTheNilURLErrorAndStopsTheRunningLoad) {
    for (const FormCase& form : kForms) {
        SCOPED_TRACE(form.name);
        Subject subject(form.form);
        Heard heardRunning;
        subject.request(serve(path(form, "running.png"), 6, /*held=*/true), solidImage(3), 0,
                        heardRunning.completion());
        ASSERT_TRUE(wait([&] { return downloader_->currentDownloadCount() == 1; }));

        Heard heard;
        // An empty URL is treated as nil: the side-4 placeholder replaces what showed, and the
        // completion runs synchronously with error -1.
        subject.request("", solidImage(4), 0, heard.completion());
        // On the main loop the report comes before the call returns.
        EXPECT_EQ(heard.calls, 1);
        EXPECT_EQ(heard.error,
                  (platform::Error{"WIWebImageErrorDomain", -1, "Trying to load a nil url"}));
        EXPECT_FALSE(heard.image);
        EXPECT_EQ(heard.cacheType, ImageCacheType::none);
        EXPECT_EQ(heard.url, "");
        EXPECT_EQ(subject.shown(), subject.placeholderShown(4));
        // A nil request also clears the URL the view kept.
        EXPECT_EQ(subject.storedURL(), std::nullopt);

        // Without a completion nothing else happens.
        subject.request("", solidImage(5));
        EXPECT_EQ(subject.shown(), subject.placeholderShown(5));

        EXPECT_TRUE(settle());
        // The nil request stopped the running load, so releasing its answer calls no completion
        // and the side-5 placeholder stays.
        server_.releaseHeld();
        EXPECT_TRUE(settle());
        EXPECT_EQ(heardRunning.calls, 0);
        EXPECT_EQ(heard.calls, 1);
        EXPECT_EQ(subject.shown(), subject.placeholderShown(5));
    }
}

TEST_F(WebImageViewsTest, AvoidAutoSetImageHandsTheImageToTheCompletionOnly) {
    struct Case {
        const char* name;
        bool withCompletion;
        bool imageShown;
    };
    const Case cases[] = {
        {"with a completion", true, false},
        {"without one the option changes nothing", false, true},
    };
    for (const FormCase& form : kForms) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ", " + c.name);
            Subject subject(form.form);
            const std::string url =
                serve(path(form, c.withCompletion ? "with.png" : "without.png"), 8);
            Heard heard;
            // With a completion, ImageLoadAvoidAutoSetImage hands the image only to the completion
            // and the placeholder stays; without one, the 8-pixel image is shown as usual.
            subject.request(url, solidImage(3), ImageLoadAvoidAutoSetImage,
                            c.withCompletion ? heard.completion() : nullptr);
            // Waiting for the cache entry and then settling puts the checks after the point where
            // the completion would have run.
            ASSERT_TRUE(wait([&] { return manager_->cachedImageExistsForURL(url); }));
            ASSERT_TRUE(settle());
            const PixelSize expected = c.imageShown ? PixelSize{8, 8} : subject.placeholderShown(3);
            EXPECT_EQ(subject.shown(), expected);
            EXPECT_EQ(heard.calls, c.withCompletion ? 1 : 0);
            if (c.withCompletion) {
                ASSERT_TRUE(heard.image);
                EXPECT_EQ(sizeOf(*heard.image), (PixelSize{8, 8}));
            }
        }
    }
}

}  // namespace
