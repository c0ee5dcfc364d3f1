/*
 * Defines the token kinds and declares the reader that hands them out. Two macro lists hold every
 * keyword and operator once; here they become named character arrays, and the tokenizer's source
 * expands them again into its lookup tables. A parser looks at currentToken and moves on with
 * accept(), expect() or advance(), taking the value of a literal or identifier from currentValue
 * before it does. Nothing is included here, so juce and NorvoJavascriptEngine::RootObject must be
 * declared first.
 */
#pragma once

// The tokenizer: one current token at a time, kinds compared by identity.

namespace norvo
{
namespace TokenTypes
{
// Entries of one length are tried in the order given here. Each text must be one the identifier
// scan can read whole, or it will not be found.
#define NORVO_KEYWORDS(X)       \
    X (if_, "if")               \
    X (do_, "do")               \
    X (in, "in")                \
    X (var, "var")              \
    X (for_, "for")             \
    X (new_, "new")             \
    X (reg, "reg")              \
    X (else_, "else")           \
    X (null, "null")            \
    X (true_, "true")           \
    X (case_, "case")           \
    X (while_, "while")         \
    X (break_, "break")         \
    X (false_, "false")         \
    X (const_, "const")         \
    X (local, "local")          \
    X (return_, "return")       \
    X (typeof_, "typeof")       \
    X (switch_, "switch")       \
    X (inline_, "inline")       \
    X (global, "global")        \
    X (extern_, "extern")       \
    X (default_, "default")     \
    X (include_, "include")     \
    X (continue_, "continue")   \
    X (function, "function")    \
    X (undefined, "undefined")  \
    X (namespace_, "namespace") \
    X (isDefined, "isDefined")

// The first match wins, so a longer operator must stand before its own beginnings: with "=" ahead
// of "==", the text "==" would be read as two assignments.
#define NORVO_OPERATORS(X)        \
    X (semicolon, ";")            \
    X (dot, ".")                  \
    X (comma, ",")                \
    X (openParen, "(")            \
    X (closeParen, ")")           \
    X (openBrace, "{")            \
    X (closeBrace, "}")           \
    X (openBracket, "[")          \
    X (closeBracket, "]")         \
    X (colon, ":")                \
    X (question, "?")             \
    X (typeEquals, "===")         \
    X (equals, "==")              \
    X (arrow, "=>")               \
    X (assign, "=")               \
    X (typeNotEquals, "!==")      \
    X (notEquals, "!=")           \
    X (logicalNot, "!")           \
    X (plusEquals, "+=")          \
    X (plusplus, "++")            \
    X (plus, "+")                 \
    X (minusEquals, "-=")         \
    X (minusminus, "--")          \
    X (minus, "-")                \
    X (timesEquals, "*=")         \
    X (times, "*")                \
    X (divideEquals, "/=")        \
    X (divide, "/")               \
    X (moduloEquals, "%=")        \
    X (modulo, "%")               \
    X (xorEquals, "^=")           \
    X (bitwiseXor, "^")           \
    X (andEquals, "&=")           \
    X (logicalAnd, "&&")          \
    X (bitwiseAnd, "&")           \
    X (orEquals, "|=")            \
    X (logicalOr, "||")           \
    X (bitwiseOr, "|")            \
    X (leftShiftEquals, "<<=")    \
    X (lessThanOrEqual, "<=")     \
    X (leftShift, "<<")           \
    X (lessThan, "<")             \
    X (rightShiftUnsigned, ">>>") \
    X (rightShiftEquals, ">>=")   \
    X (rightShift, ">>")          \
    X (greaterThanOrEqual, ">=")  \
    X (greaterThan, ">")          \
    X (hash, "#")

// An inline constexpr array has one address in the whole program, which is what lets kinds be
// compared as pointers. Equal text held elsewhere is not the same kind.
#define NORVO_DECLARE_TOKEN(name, text) inline constexpr char name[] = text;
NORVO_KEYWORDS (NORVO_DECLARE_TOKEN)
NORVO_OPERATORS (NORVO_DECLARE_TOKEN)
#undef NORVO_DECLARE_TOKEN

inline constexpr char eof[] = "$eof";
// The leading $ marks a kind that stands for no fixed text; getTokenName() strips it.
inline constexpr char literal[] = "$literal";
inline constexpr char identifier[] = "$identifier";
} // namespace TokenTypes

using TokenKind = const char*;

/** Splits a script text into tokens, one current token at a time, and keeps the last doc comment
    for the declaration that follows it. */
struct NorvoJavascriptEngine::RootObject::TokenReader
{
    TokenReader (const juce::String& code, const juce::String& externalFile);
    virtual ~TokenReader() = default;

    void skipSpaceAndComments();
    // Expects the cursor on the token's first character, so it is called after
    // skipSpaceAndComments().
    TokenKind readNextToken();
    void advance();
    // Advances and answers true only when the current token is of this kind; otherwise nothing
    // changes, so alternatives can be tried in turn.
    bool accept (TokenKind kind);
    void expect (TokenKind kind);
    // Moves the cursor past the text only when all of it matches.
    bool matchesText (const char* text, int length) noexcept;

    /** "eof", "identifier", "literal" for the special kinds, else the text in single quotes. */
    static juce::String getTokenName (TokenKind kind);

    [[noreturn]] void throwError (const juce::String& message) const { location.throwError (message); }

    // Must stay declared before cursor, which is initialised from the program text it holds.
    SourceLocation location;
    TokenKind currentToken = TokenTypes::eof;
    // Set for literals and identifiers only; after a keyword or operator it still holds an earlier
    // value.
    juce::var currentValue;
    // Stays until the next block comment replaces or clears it; reading tokens does not reset it.
    juce::String lastDocComment;
    // Points into location.program and stands just past the current token, so that text must not
    // change while reading.
    juce::String::CharPointerType cursor;

private:
    bool readHexLiteral();
    bool readFloatLiteral();
    bool readOctalLiteral();
    bool readDecimalLiteral();
    void readStringLiteral();
    TokenKind readIdentifierOrKeyword();

    JUCE_DECLARE_NON_COPYABLE (TokenReader)
};
} // namespace norvo
