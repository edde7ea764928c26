/*
 * Tests TQInitializeDB, which reads the connected model and device from the defaults and decides
 * whether the current model's template data must be deleted, inserted or left alone. It calls the
 * template and weather handlers to do so and keeps a device history in the defaults. Templates and
 * Weather record what they are asked. The fixture builds, in order, a virtual-time run loop, an
 * adapter without a radio, a BLE manager and the TQAP object that
 * checkAndDoInitializeWithKavoManager needs. Tests pair checkIfNeedToDeleteOrInsertTemplateData
 * with the initialisation call and check the history, the decision flag and the rows left in the
 * database.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "db/DBFixture.h"
#include "db/TQDBManager.h"
#include "db/TQDBRecords.h"
#include "db/TQInitializeDB.h"
#include "link/TQAP.h"
#include "link/TQBleManager.h"
#include "platform/bluetooth/AbsentRadio.h"
#include "platform/bluetooth/Adapter.h"
#include "platform/foundation/RunLoop.h"

namespace db_test {
namespace {

// Stands in for the template service: records its calls and keeps the current model's two
// predefined quick replies as that service would.
class Templates final : public TQTextTemplateHandler {
public:
    void initializeCallRejectionDataToKavo(TQAP&, bool, bool) override {}
    // Records each call's pair in order. A delete clears the current model's rows before the
    // insert, so a new device of the same model ends with one set of texts. The insert adds rows
    // with templateId 0 and 1 for the current model.
    void initializeGeneralMessageDataToKavo(TQAP&, bool needToDelete,
                                            bool needToInsertTemplate) override {
        calls.push_back({needToDelete, needToInsertTemplate});
        if (needToDelete) {
            TQDBGeneralMessage::deleteForThisModelNumber();
        }
        if (needToInsertTemplate) {
            for (int i = 0; i < 2; ++i) {
                TQDBGeneralMessage message;
                message.templateId = i;
                message.body = "text " + std::to_string(i);
                message.modelNumber = currentKavoModelNumber();
                message.save();
            }
        }
    }
    std::vector<std::pair<bool, bool>> calls;
};

class Weather final : public TQWeatherHandler {
public:
    void processWeatherAck(TQAP&) override {}
    void sendSettingData(TQAP&) override {}
    void createWeatherNotification() override {}
    // Counts only calls that ask for a delete; over the four steps below only the second device of
    // model A does.
    void initializeWeatherDataIfIsNeedToDelete(bool needToDelete) override {
        resets += needToDelete ? 1 : 0;
    }
    int resets = 0;
};

class TQInitializeDBTest : public DBTest {
protected:
    // Both handlers point at the fixture's own objects; a test may set textTemplates to nullptr to
    // take that service away.
    TQInitializeDBTest() {
        handlers_.textTemplates = &templates_;
        handlers_.weather = &weather_;
    }

    // Model and device UUID are the two values the decision is made from; each is written to the
    // defaults.
    void connect(const std::string& model, const std::string& device) {
        setModel(model);
        defaults_.set("deviceUUID", device);
    }
    void addBuddy(const std::string& model) {
        TQDBBuddy buddy;
        buddy.displayName = "buddy of " + model;
        buddy.modelNumber = model;
        ASSERT_TRUE(buddy.save());
    }
    // The dictionary checkIfNeedToDeleteOrInsertTemplateData is expected to return when a model
    // and a device are both known.
    platform::Dictionary decision(bool needDelete, bool needInsert) {
        return {{"needDeleteForThisModelNumber", needDelete},
                {"needToInsertTemplateData", needInsert}};
    }
    // "model:device" of each history entry.
    std::vector<std::string> history() {
        std::vector<std::string> out;
        // A missing history, or one that is not an array, gives an empty list. Entries that carry
        // pending_insert get " pending" added.
        if (const auto list = defaults_.object("device_history"); list && list->isArray()) {
            for (const auto& entry : *list->arrayIf()) {
                out.push_back(*entry["model_number"].stringIf() + ":" +
                              *entry["device_uuid"].stringIf() +
                              (entry.find("pending_insert") ? " pending" : ""));
            }
        }
        return out;
    }

    // Members are built in declaration order, so the loop exists and is installed before the
    // adapter, BLE manager and TQAP use it. setup_ comes last, after the handlers it is given.
    platform::RunLoop loop_{platform::RunLoop::Clock::virtualTime};
    platform::ScopedMainRunLoop installLoop_{loop_};
    platform::bluetooth::Adapter adapter_{std::make_unique<platform::bluetooth::AbsentRadio>(),
                                          loop_};
    TQBleManager bleManager_{adapter_};
    TQAP ap_{bleManager_, loop_, defaults_};
    Templates templates_;
    Weather weather_;
    TQHandlers handlers_;
    TQInitializeDB setup_{defaults_, handlers_};
};

TEST_F(TQInitializeDBTest, NothingWithoutAModelOrADevice) {
    // Neither a model nor a model alone without a device gives a decision. The initialisation then
    // does nothing: no handler call, no history, and not even a database file.
    EXPECT_TRUE(setup_.checkIfNeedToDeleteOrInsertTemplateData().empty());
    setModel("A");
    EXPECT_TRUE(setup_.checkIfNeedToDeleteOrInsertTemplateData().empty());
    setup_.checkAndDoInitializeWithKavoManager(ap_);
    EXPECT_TRUE(templates_.calls.empty());
    EXPECT_FALSE(defaults_.object("device_history").has_value());
    EXPECT_FALSE(std::filesystem::exists(engine_.databasePath()));
}

// One phone meets, in turn: its first watch, that watch again, another watch of the same
// model, and a watch of another model.
TEST_F(TQInitializeDBTest, EachWatchGetsTheDataOfItsModel) {
    struct Step {
        const char* what;
        const char* model;
        const char* device;
        bool needDelete;
        bool needInsert;
        std::vector<std::string> history;
        // "model:body" of every template row, and the models of the buddy rows, after it.
        std::vector<std::string> templates;
        std::vector<std::string> buddies;
    };
    TQDBManager::getSharedInstance().createModel(TQDBBuddy::tableSchema());
    addBuddy("A");
    addBuddy("B");
    // First watch: no history, so insert only. Same watch again: nothing. Same model, new device:
    // delete and insert, the model's history entry is replaced and A's buddy row is removed. New
    // model: insert only, a second history entry, and the first model's texts stay.
    const Step steps[] = {
        {"first watch", "A", "1", false, true, {"A:1"}, {"A:text 0", "A:text 1"}, {"A", "B"}},
        {"same watch again", "A", "1", false, false, {"A:1"}, {"A:text 0", "A:text 1"}, {"A", "B"}},
        {"same model, another watch",
         "A",
         "2",
         true,
         true,
         {"A:2"},
         {"A:text 0", "A:text 1"},
         {"B"}},
        {"another model",
         "B",
         "3",
         false,
         true,
         {"A:2", "B:3"},
         {"A:text 0", "A:text 1", "B:text 0", "B:text 1"},
         {"B"}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        connect(step.model, step.device);
        templates_.calls.clear();
        // The core manager asks first; the decision stands until the initialisation ran.
        EXPECT_EQ(setup_.checkIfNeedToDeleteOrInsertTemplateData(),
                  decision(step.needDelete, step.needInsert));
        // needsInitialization is true exactly while the decision asks for something, and false
        // after the call ran.
        EXPECT_EQ(setup_.needsInitialization(), step.needDelete || step.needInsert);
        setup_.checkAndDoInitializeWithKavoManager(ap_);
        EXPECT_EQ(templates_.calls,
                  (std::vector<std::pair<bool, bool>>{{step.needDelete, step.needInsert}}));
        EXPECT_EQ(history(), step.history);
        EXPECT_FALSE(setup_.needsInitialization());
        EXPECT_EQ(shell("SELECT model_number || ':' || body FROM TQDBGeneralMessage ORDER BY "
                        "model_number, _id"),
                  step.templates);
        EXPECT_EQ(shell("SELECT model_number FROM TQDBBuddy ORDER BY model_number"), step.buddies);
        EXPECT_EQ(defaults_.string("IS_DB_INITIALIZATION_DONE"), "YES");
    }
    // Only the step with needDelete reset the weather data.
    EXPECT_EQ(weather_.resets, 1);
}

TEST_F(TQInitializeDBTest, WithoutTheTemplateServiceTheModelStaysPending) {
    // Without the template service the history entry is written with a pending mark and the done
    // flag is not set. The next call, with the service back, inserts the texts and clears the
    // mark.
    handlers_.textTemplates = nullptr;
    connect("A", "1");
    setup_.checkAndDoInitializeWithKavoManager(ap_);
    EXPECT_EQ(history(), std::vector<std::string>{"A:1 pending"});
    EXPECT_FALSE(defaults_.object("IS_DB_INITIALIZATION_DONE").has_value());
    handlers_.textTemplates = &templates_;
    setup_.checkAndDoInitializeWithKavoManager(ap_);
    EXPECT_EQ(templates_.calls, (std::vector<std::pair<bool, bool>>{{false, true}}));
    EXPECT_EQ(history(), std::vector<std::string>{"A:1"});
}

// A history written before entries had their pending marks counts as set up.
TEST_F(TQInitializeDBTest, AnEarlierHistoryEntryIsSetUp) {
    // The entry has no pending_insert key, so the same model and device need neither delete nor
    // insert.
    defaults_.set("device_history", platform::Value(platform::Array{platform::Value{
                                        {"model_number", "A"}, {"device_uuid", "1"}}}));
    connect("A", "1");
    EXPECT_EQ(setup_.checkIfNeedToDeleteOrInsertTemplateData(), decision(false, false));
}

// A reset of the application forgets the defaults with their history: the templates go with it,
// so the next watch of a model seen before gets one set of texts, not a second one.
TEST_F(TQInitializeDBTest, AResetForgetsTheTemplatesWithTheirHistory) {
    TQDBManager::getSharedInstance().createModel(TQDBBuddy::tableSchema());
    addBuddy("A");
    connect("A", "1");
    setup_.checkAndDoInitializeWithKavoManager(ap_);
    TQDBCallRejectionMessage rejection;
    rejection.body = "busy";
    rejection.modelNumber = "A";
    ASSERT_TRUE(rejection.save());

    // removeTemplateData clears both kinds of template rows, general messages and call rejections.
    // Forgetting the defaults then makes model A and device 1 look new again.
    ASSERT_TRUE(TQInitializeDB::removeTemplateData());
    defaults_.removeAll();
    EXPECT_TRUE(shell("SELECT body FROM TQDBGeneralMessage").empty());
    EXPECT_TRUE(shell("SELECT body FROM TQDBCallRejectionMessage").empty());
    // The user's buddies are not texts of the watch: they stay.
    EXPECT_EQ(shell("SELECT model_number FROM TQDBBuddy"), std::vector<std::string>{"A"});

    connect("A", "1");
    // That new connection inserts the two texts once, and no copy of the removed set is left to
    // double them.
    setup_.checkAndDoInitializeWithKavoManager(ap_);
    EXPECT_EQ(shell("SELECT model_number || ':' || body FROM TQDBGeneralMessage ORDER BY _id"),
              (std::vector<std::string>{"A:text 0", "A:text 1"}));
}

// On a phone that never kept any texts there is nothing to remove, and nothing fails.
TEST_F(TQInitializeDBTest, RemovingTemplatesFromAnEmptyDatabaseSucceeds) {
    EXPECT_TRUE(TQInitializeDB::removeTemplateData());
}

}  // namespace
}  // namespace db_test
