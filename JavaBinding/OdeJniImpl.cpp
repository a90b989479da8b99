/*
 * Runs a native ODE or DAE solve for Java. solveToResultSet copies the Java input text into a
 * stream and holds the parameter array open while the driver reads and solves. toResultSet then
 * copies the driver's table into a new RowColumnResultSet. Each JNI call that can fail is followed
 * by a check that turns a pending Java exception into a JavaExceptionPending throw, so the stack
 * unwinds and the holders release the string and the array on the way out. The stop check calls
 * back into Java during the solve and turns a true answer into a Korvel::Exception.
 */
#include "OdeJniImpl.h"

#include <cstdio>

#include "CLocaleScope.h"
#include "OdeResultSet.h"

namespace odejni {

namespace {

/// Releases the characters of a Java string when the solve ends, also on failure.
class StringChars {
public:
    // A null result means the characters could not be obtained and the VM already has an error
    // pending; throwing here keeps the destructor from ever releasing a null pointer.
    StringChars(JNIEnv* env, jstring text) : env(env), text(text), chars(env->GetStringUTFChars(text, nullptr))
    {
        if (chars == nullptr) {
            throw JavaExceptionPending();
        }
    }
    // Each successful Get is paired with exactly one Release; copying is deleted so two holders
    // can never release the same characters.
    ~StringChars() { env->ReleaseStringUTFChars(text, chars); }
    StringChars(const StringChars&) = delete;
    StringChars& operator=(const StringChars&) = delete;
    const char* get() const { return chars; }

private:
    JNIEnv* env;
    jstring text;
    const char* chars;
};

/// Gives access to the elements of a Java double array and releases them (copying back) at the end.
class DoubleElements {
public:
    // A null array is accepted: elements stay null and size stays 0, so the driver then receives a
    // null parameter pointer.
    DoubleElements(JNIEnv* env, jdoubleArray array) : env(env), array(array)
    {
        if (array != nullptr) {
            elements = env->GetDoubleArrayElements(array, nullptr);
            if (elements == nullptr) {
                throw JavaExceptionPending();
            }
            length = env->GetArrayLength(array);
        }
    }
    ~DoubleElements()
    {
        if (elements != nullptr) {
            // Mode 0 copies any writes back into the Java array and frees the native buffer.
            env->ReleaseDoubleArrayElements(array, elements, 0);
        }
    }
    DoubleElements(const DoubleElements&) = delete;
    DoubleElements& operator=(const DoubleElements&) = delete;
    double* get() const { return elements; }
    jsize size() const { return length; }

private:
    JNIEnv* env;
    jdoubleArray array;
    jdouble* elements = nullptr;
    jsize length = 0;
};

// Used after JNI calls whose failure shows only as a pending exception; the exception itself is
// left in place for Java to see.
void checkJava(JNIEnv* env)
{
    if (env->ExceptionCheck()) {
        throw JavaExceptionPending();
    }
}

jclass findClass(JNIEnv* env, const char* name)
{
    jclass found = env->FindClass(name);
    if (found == nullptr) {
        throw JavaExceptionPending();
    }
    return found;
}

// Example: a table with 3 columns and 10 rows gives a String[3] of names, one constructor call,
// and 10 addRow calls of 3 doubles each.
jobject toResultSet(JNIEnv* env, OdeResultSet& table)
{
    const int columnCount = table.getNumColumns();
    const int rowCount = table.getNumRows();

    jclass stringClass = findClass(env, "java/lang/String");
    jobjectArray names = env->NewObjectArray(columnCount, stringClass, nullptr);
    checkJava(env);
    for (int i = 0; i < columnCount; ++i) {
        jstring name = env->NewStringUTF(table.getColumnName(i).c_str());
        checkJava(env);
        env->SetObjectArrayElement(names, i, name);
        checkJava(env);
        env->DeleteLocalRef(name);
    }

    // A missing result class leaves only the lookup's own exception pending.
    jclass resultClass = findClass(env, "dastra/korvel/math/RowColumnResultSet");
    jmethodID constructor = env->GetMethodID(resultClass, "<init>", "([Ljava/lang/String;)V");
    checkJava(env);
    // AllocObject leaves the object unconstructed, and the explicit "<init>" call that follows
    // does the construction; each step's exception is checked on its own.
    jobject result = env->AllocObject(resultClass);
    checkJava(env);
    env->CallVoidMethod(result, constructor, names);
    checkJava(env);

    jmethodID addRow = env->GetMethodID(resultClass, "addRow", "([D)V");
    checkJava(env);
    for (int r = 0; r < rowCount; ++r) {
        jdoubleArray row = env->NewDoubleArray(columnCount);
        checkJava(env);
        // Each row from getRowData must hold at least columnCount doubles, because the region copy
        // reads exactly that many.
        env->SetDoubleArrayRegion(row, 0, columnCount, table.getRowData(r));
        checkJava(env);
        env->CallVoidMethod(result, addRow, row);
        checkJava(env);
        // One reference per row would otherwise pile up until the call returns.
        env->DeleteLocalRef(row);
    }
    return result;
}

}  // namespace

void throwJavaException(JNIEnv* env, const char* message)
{
    // Returning here keeps a callback's exception as the one Java sees. If the Exception class
    // cannot be found, the lookup's own error is left pending instead.
    if (env->ExceptionCheck()) {
        return;
    }
    jclass exceptionClass = env->FindClass("java/lang/Exception");
    if (exceptionClass != nullptr) {
        env->ThrowNew(exceptionClass, message);
    }
}

jmethodID findStopMethod(JNIEnv* env, jobject receiver)
{
    jclass receiverClass = env->GetObjectClass(receiver);
    jmethodID method = env->GetMethodID(receiverClass, "isStopRequested", "()Z");
    if (method == nullptr) {
        throw JavaExceptionPending();
    }
    return method;
}

// The per-class stop functions call this between solver steps. An exception thrown by
// isStopRequested is rethrown before its answer is read.
void checkStopRequested(JNIEnv* env, jobject receiver, jmethodID isStopRequested, double t, long steps)
{
    const jboolean bStop = env->CallBooleanMethod(receiver, isStopRequested);
    checkJava(env);
    if (bStop) {
        // The time with a decimal point, whatever locale the Java virtual machine has set.
        const Korvel::CLocaleScope numbersWithPoint;
        char message[256];
        std::snprintf(message, sizeof(message), "Solver stopped by user at time %lf, %ld timesteps", t, steps);
        throw Korvel::Exception(message);
    }
}

// The inner block closes before toResultSet, so the parameter array has been written back and
// released before any result objects are built.
jobject solveToResultSet(JNIEnv* env, KorvelSundialsSolver& driver, jstring input, jdoubleArray parameterValues,
                         CheckStopRequestedFunc checkStop)
{
    if (input == nullptr) {
        throw Korvel::Exception("the input text is null");
    }
    {
        std::istringstream in;
        {
            StringChars chars(env, input);
            // The stream keeps its own copy of the text, so the characters are released before the
            // solve starts.
            in.str(chars.get());
        }
        DoubleElements parameters(env, parameterValues);
        driver.readInput(in);
        // Example: a model with 4 parameters given 3 values fails with "the model has 4 parameters
        // but 3 parameter values were given". Without an array, no count check is made.
        if (parameterValues != nullptr && parameters.size() != driver.getNumParameters()) {
            throw Korvel::Exception("the model has " + std::to_string(driver.getNumParameters()) +
                                    " parameters but " + std::to_string(parameters.size()) +
                                    " parameter values were given");
        }
        driver.solve(parameters.get(), false, nullptr, checkStop);
    }
    // The table belongs to the driver, which the caller keeps alive until this call returns.
    return toResultSet(env, *driver.getResultSet());
}

}  // namespace odejni
