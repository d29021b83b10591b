package org.hotshell.host;

import java.util.ArrayList;
import java.util.List;
import java.nio.charset.StandardCharsets;
import java.util.UUID;
import org.hotshell.engine.HotshellPlayer;

/**
 * A stand-in for the phone app's activity, for the desktop: tests and the demo.
 *
 * It records every call the shell makes, answers the device-identifier request, and answers
 * login (1001) and payment (1004) with "code|payload" messages to the shell's receiver, so the
 * sample game can show a round trip. Answers are queued at once and reach the shell at the
 * start of its next frame.
 */
public class DesktopHostActivity {
  /** The scene object that takes host messages: the receiver template's object. */
  public static final String RECEIVER = "AndroidMsgReceive";

  // Inbound codes the answers use.
  private static final int ON_LOGIN_RESULT = 1001;
  private static final int ON_PAY_RESULT = 1003;

  private final List<String> calls = new ArrayList<>();
  private volatile boolean answering = true;
  private volatile String failNext;
  private volatile String deviceId;
  private int logins;
  private int orders;

  public DesktopHostActivity() {
    // Stable for one user of one machine, as a phone's identifier is for one install.
    String who = System.getProperty("user.name", "") + "@" + System.getProperty("user.home", "");
    deviceId = UUID.nameUUIDFromBytes(("hotshell-desktop:" + who).getBytes(StandardCharsets.UTF_8)).toString();
  }

  /** Makes a fresh activity the app's current one. */
  public static void install() {
    HotshellPlayer.currentActivity = new DesktopHostActivity();
  }

  /** Leaves the app without a current activity. */
  public static void uninstall() {
    HotshellPlayer.currentActivity = null;
  }

  // ---- what the shell calls

  public void GetUnityMsg(int code, String payload) {
    record("GetUnityMsg\t" + code + "\t" + payload);
    if (!answering) return;
    switch (code) {
      case 1001: // login
        logins++;
        send("onMsgReceive", ON_LOGIN_RESULT + "|{\"status\":\"ok\",\"userId\":\"desktop-user\",\"token\":\"desktop-token-"
            + logins + "\"}");
        break;
      case 1004: // payment
        orders++;
        send("onMsgReceive", ON_PAY_RESULT + "|{\"status\":\"paid\",\"orderId\":\"desktop-order-" + orders + "\"}");
        break;
      default:
        break;
    }
  }

  public void CopyTextToClipboard(String text) {
    record("CopyTextToClipboard\t" + text);
  }

  public void GetUUID(int code, String text) {
    record("GetUUID\t" + code + "\t" + text);
    if (answering) send("GetUUID", deviceId);
  }

  // ---- for tests and the demo

  /** The calls so far, each "method\targument\t…", oldest first; forgets them. */
  public synchronized String[] takeCalls() {
    String[] out = calls.toArray(new String[0]);
    calls.clear();
    return out;
  }

  /** Whether requests are answered (on by default). */
  public void setAnswering(boolean on) {
    answering = on;
  }

  public String getDeviceId() {
    return deviceId;
  }

  /** The next call from the shell throws an IllegalStateException with this message. */
  public void failNextCall(String message) {
    failNext = message;
  }

  /** Starts a thread that queues each text for the operation of the object, in order. */
  public static Thread sendFromNewThread(String objectName, String operation, String[] texts) {
    Thread t = new Thread(() -> {
      for (String text : texts) HotshellPlayer.queueMessage(objectName, operation, text);
    }, "desktop-host-sender");
    t.start();
    return t;
  }

  private synchronized void record(String call) {
    calls.add(call);
    String failure = failNext;
    if (failure != null) {
      failNext = null;
      throw new IllegalStateException(failure);
    }
  }

  private static void send(String operation, String text) {
    HotshellPlayer.queueMessage(RECEIVER, operation, text);
  }
}
