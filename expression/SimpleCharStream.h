#pragma once

#include <istream>
#include <string>

namespace Korvel {

/// Buffered reader over a stream that hands out one character at a time, can step back over
/// characters already handed out, and keeps the line and column of every buffered character.
/// Reading past the end of the input throws IOException.
class SimpleCharStream {
public:
    /// `input` is not owned.
    SimpleCharStream(std::istream* input, int startLine, int startColumn, int bufferSize);
    ~SimpleCharStream();
    SimpleCharStream(const SimpleCharStream&) = delete;
    SimpleCharStream& operator=(const SimpleCharStream&) = delete;

    /// Starts a token with its first character.
    char BeginToken();
    char readChar();
    void backup(int n);
    /// The characters of the token being read.
    std::string GetImage();
    int getBeginLine() const { return lineAt[tokenStart]; }
    int getBeginColumn() const { return columnAt[tokenStart]; }
    int getEndLine() const { return lineAt[position]; }
    int getEndColumn() const { return columnAt[position]; }

private:
    void FillBuff();
    void ExpandBuff(bool wrapAround);
    void UpdateLineColumn(char c);

    int bufferSize;
    int available;
    int tokenStart = 0;
    int* lineAt;   ///< Owned.
    int* columnAt; ///< Owned.
    int column;
    int line;
    bool prevWasCR = false;
    bool prevWasLF = false;
    std::istream* input;
    char* buffer; ///< Owned; used as a ring.
    int filled = 0;
    int pendingBackup = 0;
    int tabWidth = 8;
    int position = -1;
};

} // namespace Korvel
