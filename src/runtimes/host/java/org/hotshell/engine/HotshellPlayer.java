package org.hotshell.engine;

/**
 * The engine's side of the host bridge in Java.
 *
 * The host sets {@link #currentActivity} to its activity before the shell's bridge starts; the
 * shell reads it once per bridge and calls the activity's methods on the engine's main thread.
 * Messages the other way go through {@link #queueMessage}, from any thread.
 */
public final class HotshellPlayer {
  /** The app's current activity, or null while there is none. */
  public static volatile Object currentActivity;

  private HotshellPlayer() {}

  /**
   * Queues {@code text} for the operation {@code operation} of the scene object named
   * {@code objectName}. It is delivered on the engine's main thread at the start of the next
   * frame; messages from one thread arrive in the order they were queued.
   */
  public static native void queueMessage(String objectName, String operation, String text);
}
