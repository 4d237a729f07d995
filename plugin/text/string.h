// String: the plug-in's own growable 8-bit text class.
//
// The text is kept NUL-terminated beside its length. Buffers grow in fixed
// steps (17, 25, 33, ... bytes: a first size of 16 characters, then 8 more
// each step, plus the terminator) and never shrink, so repeated assignment of
// texts of similar size allocates nothing. Every object owns its buffer; there
// is no sharing between objects. An object made by the default constructor
// (or after reset) has no buffer; its first assignment or append, even of
// empty text, allocates one.
//
// Two program-wide values belong to the class and are used only on the host's
// thread, without locking:
//  - the current real-number format ("%0.4f" at load); a non-empty format
//    given to setRealFormat, assignReal or a real-number constructor replaces
//    it for every later conversion with an empty format;
//  - the search state of find / findNext (pattern, object searched, last
//    match).
//
// Arguments outside the documented ranges are made safe rather than trusted:
// negative starts read from the first character, negative counts mean none,
// indexes beyond the text point at its terminator, and a String without a
// buffer reads as empty text.
#pragma once

#include <cstddef>

#include <iosfwd>

// The order of the virtual operations is part of the class's layout and is
// kept as listed; the repeated names are separate members in their places.
class String final {
  public:
    // First buffer size in characters and the step by which buffers grow.
    static constexpr int kFirstSize = 16;
    static constexpr int kGrowStep = 8;

    String();
    String(char c, int count);
    String(const char* s);
    String(const char* s, int start, int count);
    String(const String& s);
    String(const String& s, int start, int count);
    explicit String(long v);
    explicit String(unsigned long v);
    String(float v, const char* format);
    String(double v, const char* format);
    ~String();

    // Length 0, no buffer, capacity 0. The buffer is released, so that
    // nothing leaks.
    virtual void reset();
    // If start > s.length() nothing changes; otherwise the text becomes at
    // most count characters of s from start.
    virtual void assignSub(const String& s, int start, int count);
    virtual void assign(const String& s);
    // As assignSub of a String, the source length being strlen(s).
    virtual void assignSub(const char* s, int start, int count);
    virtual void assign(const char* s);
    virtual void assignRepeat(char c, int count);
    virtual void append(const String& s);
    virtual void append(const char* s);
    virtual void append(char c);
    // Makes room for n characters by the capacity rule (never shrinks) and
    // returns the capacity in bytes, terminator included. The room is really
    // allocated, so that capacity always tells the true size of the buffer.
    virtual int reserveFor(int n);
    virtual void assignNumber(long v);
    virtual void assignNumber(unsigned long v);
    // Formats v with format (or with the current format when format is
    // empty) into at most 39 characters; see setRealFormat.
    virtual void assignReal(double v, const char* format);
    // The first character; 0 for empty text.
    virtual char firstChar();
    // The NUL-terminated text. Never null: an object without a buffer gets an
    // empty one here, so that the pointer may be written through.
    virtual char* text();
    virtual char firstChar() const;
    // As assignSub on this object's text measured as a C string.
    virtual String sub(int start, int count) const;
    // Pointer to the character at index, held to the text: a negative index
    // gives the first character, one beyond the text its terminator.
    virtual char* at(int index);
    // The NUL-terminated text; "" for an object without a buffer.
    virtual const char* text() const;
    virtual const char* at(int index) const;
    // The text, for C interfaces: static_cast<const char*>(s). Explicit, so
    // that s == "..." cannot silently compare pointers.
    virtual explicit operator const char*() const;
    virtual int length();
    virtual int length() const;
    // Case change of the letters a-z and A-Z only, in place.
    virtual String& toUpper();
    virtual String& toLower();
    // C atof / atol / atoi of the text, stored in out and returned; an
    // integer beyond the type is held to its range.
    virtual double& toDouble(double& out) const;
    virtual float& toFloat(float& out) const;
    virtual long& toLong(long& out);
    virtual long& toLong(long& out) const;
    virtual int& toInt(int& out);
    virtual int& toInt(int& out) const;
    // Real numbers with the current format.
    virtual String& operator=(double v);
    virtual String& operator=(float v);
    virtual String& operator=(unsigned int v);
    virtual String& operator=(int v);
    virtual String& operator=(unsigned long v);
    virtual String& operator=(long v);
    virtual String& operator=(const String& s);
    virtual String& operator=(const char* s);
    virtual String& operator=(char c);
    virtual String& operator+=(double v);
    virtual String& operator+=(float v);
    virtual String& operator+=(unsigned long v);
    virtual String& operator+=(long v);
    virtual String& operator+=(unsigned int v);
    virtual String& operator+=(int v);
    virtual String& operator+=(const String& s);
    virtual String& operator+=(const char* s);
    virtual String& operator+=(char c);

    // Makes a non-empty format the current real-number format for the whole
    // program; an empty format changes nothing. Only formats with exactly one
    // conversion for a double (f, F, e, E, g, G, a, A; flags, width and
    // precision of up to two digits each) are taken, others change nothing.
    static void setRealFormat(const char* format);

    // Size of the buffer in bytes, terminator included; 0 without a buffer.
    int capacity() const { return capacity_; }

    // Keeps the first count characters (all of them when count >= length).
    String& keepLeft(int count);
    // Keeps the last count characters (all of them when count >= length).
    String& keepRight(int count);
    String& keepMid(int start, int count);
    // As assignSub on this object (source length = length()).
    String mid(int start, int count) const;
    // Inserts s before the character at index; index == length() appends;
    // an index outside 0..length() changes nothing.
    String& insert(int index, const String& s);
    // Removes count characters at index; a count of 0, or one larger than
    // what follows index, cuts the text at index. An index outside the text
    // or a negative count changes nothing.
    String& remove(int index, int count);
    // remove(index, count), then insert(index, s).
    String& replace(int index, int count, const String& s);
    // Index of the first occurrence of pattern (byte-exact), or -1. Records
    // this object, the pattern and the match for findNext.
    int find(const String& pattern) const;
    // Index of the next occurrence after the last match of find / findNext
    // on this same object (matches may overlap), or -1.
    int findNext() const;
    // Pointer to the character at index, or to the terminator when index is
    // beyond the text.
    const char* clampedAt(int index) const;

  private:
    // Buffer size for n characters by the capacity rule; throws
    // std::bad_alloc for a length the class cannot hold.
    static int capacityFor(long long n);
    // Releases the old buffer and takes buffer of the given size.
    void install(char* buffer, int capacity);
    // Gives an object without a buffer an empty one.
    void ensureBuffer();
    // The text becomes at most count of the sourceLength characters at src
    // from start; nothing changes when start lies beyond them.
    void assignSubChars(const char* src, int sourceLength, int start, int count);
    // Makes the text the count characters at src, or appends them; src may
    // lie in this object's own buffer.
    void assignChars(const char* src, int count);
    void appendChars(const char* src, long long count);

    int length_ = 0;
    char* text_ = nullptr;
    int capacity_ = 0;
};

String operator+(const char* a, const String& b);
String operator+(const String& a, const String& b);
// The first count characters of s.
String leftOf(const char* s, int count);
// The last count characters of s (all of s when count >= strlen(s)).
String rightOf(const char* s, int count);
// Replaces pattern by with in target, at most max times (no limit when max
// <= 0), scanning on behind each inserted text. Returns the number of
// replacements; an empty pattern replaces nothing.
int replaceAll(const String& pattern, const String& with, String& target, int max);
// Writes the text up to its terminator.
std::ostream& operator<<(std::ostream& os, const String& s);
// C atof of the count characters at text (which need no terminator): the
// plain decimals of packet fields are read without the C library's slow
// exact path, anything else through atof itself.
double DecimalOf(const char* text, std::size_t count);
