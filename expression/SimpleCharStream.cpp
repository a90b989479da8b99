/*
 * Serves the lexer's characters from a ring buffer: readChar hands them out, backup steps back to
 * replay them, and BeginToken and GetImage mark and extract a token. Each buffered character
 * carries its line and column in parallel arrays. FillBuff refills the ring without overwriting
 * the current token. It grows all three arrays when the token leaves too little room.
 */
#include "SimpleCharStream.h"

#include "IOException.h"

namespace Korvel {

namespace {
/// Growth of the ring when a token does not fit, and the start offset beyond which it wraps instead.
constexpr int GROWTH = 2048;
} // namespace

SimpleCharStream::SimpleCharStream(std::istream* input, int startLine, int startColumn, int bufferSize)
    : bufferSize(bufferSize), available(bufferSize), lineAt(new int[bufferSize]()),
      columnAt(new int[bufferSize]()), column(startColumn - 1), line(startLine), input(input),
      buffer(new char[bufferSize]()) {}

SimpleCharStream::~SimpleCharStream() {
    delete[] buffer;
    delete[] lineAt;
    delete[] columnAt;
}

// Moves the token from tokenStart to the front of arrays GROWTH larger. With wrapAround, the part
// wrapped to index 0 follows it.
void SimpleCharStream::ExpandBuff(bool wrapAround) {
    const int newSize = bufferSize + GROWTH;
    char* newBuffer = new char[newSize]();
    int* newLines = new int[newSize]();
    int* newColumns = new int[newSize]();
    const int tail = bufferSize - tokenStart;
    for (int i = 0; i < tail; i++) {
        newBuffer[i] = buffer[tokenStart + i];
        newLines[i] = lineAt[tokenStart + i];
        newColumns[i] = columnAt[tokenStart + i];
    }
    if (wrapAround) {
        for (int i = 0; i < position; i++) {
            newBuffer[tail + i] = buffer[i];
            newLines[tail + i] = lineAt[i];
            newColumns[tail + i] = columnAt[i];
        }
        position = filled = position + bufferSize - tokenStart;
    } else {
        position = filled = position - tokenStart;
    }
    delete[] buffer;
    delete[] lineAt;
    delete[] columnAt;
    buffer = newBuffer;
    lineAt = newLines;
    columnAt = newColumns;
    bufferSize = newSize;
    available = bufferSize;
    tokenStart = 0;
}

void SimpleCharStream::FillBuff() {
    if (filled == available) {
        // The array is full to its end. Restart at index 0 when more than GROWTH characters lie
        // before the token start, or when no token is held (-1 inside BeginToken); otherwise grow.
        if (available == bufferSize) {
            if (tokenStart > GROWTH) {
                position = filled = 0;
                available = tokenStart;
            } else if (tokenStart < 0) {
                position = filled = 0;
            } else {
                ExpandBuff(false);
            }
        } else if (available > tokenStart) {
            available = bufferSize;
        } else if (tokenStart - available < GROWTH) {
            ExpandBuff(true);
        } else {
            available = tokenStart;
        }
    }
    std::streamsize got = 0;
    if (available > filled && input && input->good()) {
        input->read(buffer + filled, available - filled);
        got = input->gcount();
    }
    // Undoes readChar's step, so position still names the last character handed out, and gives a
    // token begun in BeginToken a valid start.
    if (got <= 0) {
        if (--position < 0) {
            position += bufferSize;
        }
        if (tokenStart == -1) {
            tokenStart = position;
        }
        throw IOException("");
    }
    filled += static_cast<int>(got);
}

char SimpleCharStream::BeginToken() {
    // tokenStart is -1 during the read, so FillBuff may reuse the whole ring.
    tokenStart = -1;
    const char c = readChar();
    tokenStart = position;
    return c;
}

// A line end moves the line only at the next character, so '\n' keeps its own line; CR followed by
// LF counts as one line end.
void SimpleCharStream::UpdateLineColumn(char c) {
    column++;
    if (prevWasLF) {
        prevWasLF = false;
        line++;
        column = 1;
    } else if (prevWasCR) {
        prevWasCR = false;
        if (c == '\n') {
            prevWasLF = true;
        } else {
            line++;
            column = 1;
        }
    }
    switch (c) {
    case '\r': prevWasCR = true; break;
    case '\n': prevWasLF = true; break;
    case '\t':
        column--;
        // Moves to the next multiple of tabWidth: a tab after column 3 gets column 8.
        column += tabWidth - (column % tabWidth);
        break;
    default: break;
    }
    lineAt[position] = line;
    columnAt[position] = column;
}

char SimpleCharStream::readChar() {
    // Replayed characters already have their line and column recorded, so they are not counted
    // again.
    if (pendingBackup > 0) {
        pendingBackup--;
        if (++position == bufferSize) {
            position = 0;
        }
        return buffer[position];
    }
    if (++position >= filled) {
        FillBuff();
    }
    const char c = buffer[position];
    UpdateLineColumn(c);
    return c;
}

void SimpleCharStream::backup(int n) {
    pendingBackup += n;
    if ((position -= n) < 0) {
        position += bufferSize;
    }
}

// A token that wraps past the ring end is joined from two parts: size 10, start 8 and position 1
// give indices 8, 9, 0 and 1.
std::string SimpleCharStream::GetImage() {
    if (position >= tokenStart) {
        return std::string(buffer + tokenStart, static_cast<size_t>(position - tokenStart + 1));
    }
    return std::string(buffer + tokenStart, static_cast<size_t>(bufferSize - tokenStart)) +
           std::string(buffer, static_cast<size_t>(position + 1));
}

} // namespace Korvel
