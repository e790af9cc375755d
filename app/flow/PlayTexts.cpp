/*
 * Holds the toy's lines and hands them out ready for message boxes. Texts builds the whole table
 * on its first call, passing each entry through Lines, which joins the parts and converts the
 * result to Shift-JIS. Later calls return the same table.
 */
#include "app/flow/PlayTexts.h"

#include "platform/text/ShiftJis.h"

#include <initializer_list>

namespace {

// Lines are kept readable here, in UTF-8, and joined by CR, the line break of a message box.
std::string Lines(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* line : lines) {
        // No CR goes before the first line or after the last: two lines give one CR, a single line
        // none.
        if (!text.empty())
            text += '\r';
        text += line;
    }
    return Utf8ToShiftJis(text);
}

} // namespace

const PlayTexts& Texts() {
    // A local static is built once, even with several threads calling, and the returned reference
    // stays valid until program exit.
    static const PlayTexts texts{
        .Greet2 = Lines({"何が好き？"}),
        .Greet5 = Lines({"このゲームすき？"}),
        .Greet10 = Lines({"このソフトやった回数１０回達成", "はんばーがー好き"}),
        .Greet20 = Lines({"このソフトやった回数２０回達成", "らーめんも好きだよ"}),
        .Greet30 =
            Lines({"このソフトやった回数３０回達成", "やり過ぎ・・・・", "ゲームクリア！！"}),
        .Press11 = Lines({"どんなに気を病むか知らないんだ"}),
        .Press21 = Lines({"痛い・・・"}),
        .Press41 = Lines({"こんなのもういい"}),
        .Answer0 = Lines({"平気さ"}),
        .Answer2 = Lines({"考えたくないの"}),
        .Answer4 = Lines({"・・・・うるさい"}),
        .Answer6 = Lines({"張り詰めた糸が切れた"}),
        .Close0 = Lines({"おちつきました"}),
        .Close1 = Lines({"よかった・・・ね"}),
        .Credits = Lines({
            "作った人：ゆきの　はると",
            "作った日：１９９９年７月１８日",
            "サークル：ﾎﾟﾙﾃｨｶ",
            "続きのお話、見てみたい？",
            "メール：lumeko@example.jp",
            "ホームページ：http://www.example.com/lumeko/",
            "感想をメールで送ってくれるとうれしいです",
        }),
    };
    return texts;
}
